// The command line's stand-in for the window, in-process: on a terminal of
// any width, Ctrl+C leaves nothing of the bar on the screen; the bar's total
// is right from the start of each phase.
#include "tools/terminal_view.h"

#include <gtest/gtest.h>

#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "core/jobs/interrupt.h"
#include "core/jobs/mosaic.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace cli {
namespace {

#ifndef _WIN32
// What a terminal `columns` wide shows once it has been sent `bytes`, row by
// row, blanks at the end left out, as a terminal does it: a character
// written in the last column leaves the cursor there, and the next one
// starts a new row.
std::vector<std::string> screen(const std::string& bytes, int columns) {
  std::vector<std::string> rows(1);
  std::size_t row = 0, column = 0;
  bool wrap_next = false;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
      wrap_next = false;
    } else if (c == '\n') {
      if (++row == rows.size()) rows.emplace_back();
      wrap_next = false;
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      if (wrap_next) {
        if (++row == rows.size()) rows.emplace_back();
        column = 0;
        wrap_next = false;
      }
      std::string& line = rows[row];
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column] = c;
      if (column + 1 == static_cast<std::size_t>(columns))
        wrap_next = true;
      else
        ++column;
    }
  }
  std::vector<std::string> shown;
  for (std::string& line : rows) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) shown.push_back(line);
  }
  return shown;
}

bool read_until(int fd, std::string& seen, const std::string& wanted) {
  char buffer[512];
  while (seen.find(wanted) == std::string::npos) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

class CtrlC : public ::testing::TestWithParam<int> {};

// The bar drawn, Ctrl+C typed (the terminal echoes "^C" after the bar and
// sends SIGINT), then what the command does when the run stops: only the
// message is left.
TEST_P(CtrlC, LeavesNoBarBehind) {
  const int columns = GetParam();
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  int to_test[2], to_child[2];
  ASSERT_EQ(pipe(to_test), 0);
  ASSERT_EQ(pipe(to_child), 0);
  const pid_t child = fork();
  if (child == 0) {
    // A session whose terminal the pty is, its bar on standard error.
    setsid();
    const int t = open(terminal.c_str(), O_RDWR);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(t, TIOCSWINSZ, &size);
    dup2(t, 2);
    ti::install_interrupt_handlers();
    ti::JobRequest request;
    request.entries = std::vector<std::string>(400, "t.bmp");
    ti::test::tick(request, {1, 2, 3, 4});
    TerminalView window(false);
    window.set_status(ti::kStatusProgress);
    window.set_progress_max(request.entry_count());
    for (int i = 0; i < 123; ++i) window.step_progress();
    char go = 0;
    if (write(to_test[1], "d", 1) != 1 || read(to_child[0], &go, 1) != 1) _exit(3);
    try {
      ti::throw_if_interrupted();
    } catch (const ti::Interrupted& e) {
      _exit(window.interrupted(e));
    }
    _exit(4);
  }
  close(to_test[1]);
  close(to_child[0]);
  std::string seen;
  char drawn = 0;
  ASSERT_EQ(read(to_test[0], &drawn, 1), 1);
  // Sending the signal, the terminal throws away what it has not yet passed
  // on: the bar is taken first.
  ASSERT_TRUE(read_until(master, seen, "\rAvanc"));
  ASSERT_EQ(write(master, "\x03", 1), 1);
  // The terminal sends the signal, then echoes: once the echo shows, the
  // signal is on its way.
  EXPECT_TRUE(read_until(master, seen, "^C"));
  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  read_until(master, seen, "\n");
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  close(to_test[0]);
  close(to_child[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_NE(seen.find("\rAvanc"), std::string::npos) << seen;
  EXPECT_EQ(screen(seen, columns), screen("Interrupted (SIGINT)\r\n", columns)) << seen;
}

INSTANTIATE_TEST_SUITE_P(TerminalView, CtrlC, ::testing::Values(12, 24, 40, 56, 72, 79, 80, 120, 200),
                         [](const auto& row) { return std::to_string(row.param) + "Columns"; });
#endif

// What the bar shows each time the job calls the window.
class WatchedWindow : public TerminalView {
 public:
  using TerminalView::TerminalView;
  std::vector<std::string> seen;  // "phase position/maximum", each change once

  void set_status(const std::string& caption) override {
    TerminalView::set_status(caption);
    note();
  }
  void set_progress_max(int maximum) override {
    TerminalView::set_progress_max(maximum);
    note();
  }
  void step_progress() override {
    TerminalView::step_progress();
    note();
  }

 private:
  void note() {
    const std::string state =
        bar().phase() + " " + std::to_string(bar().position()) + "/" + std::to_string(bar().maximum());
    if (seen.empty() || seen.back() != state) seen.push_back(state);
  }
};

// A mosaic of two quadrants: while the images are written, the bar counts
// to two from the first.
TEST(TerminalView, TheBarsTotalIsRightFromTheStartOfEachPhase) {
  ti::test::TempDir tiles, save;
  ti::JobRequest request;
  for (int X = 0; X < 2; ++X) {
    request.entries.push_back(tiles.file(ti::test::tile_name(X, 0)));
    ti::test::write_file(request.entries.back(), ti::test::solid_tile(2, 2, 1, 2, 3));
  }
  request.save_folder = save.str();
  ti::test::tick(request, {3, 4});
  WatchedWindow window(true);
  ti::run_mosaic(request, window);
  const std::vector<std::string> expected = {
      "Avancement 0/0",        "Avancement 0/2",        "Avancement 1/2",
      "Avancement 2/2",        "Avancement 0/0",        "Enregistrement... 0/2",
      "Enregistrement... 1/2", "Enregistrement... 2/2", "Avancement 2/2"};
  EXPECT_EQ(window.seen, expected);
  EXPECT_EQ(window.progress_max(), 0) << "the job's own count, as it set it";
}

// What a failure is said to be at, from the events the job told: the entry
// that failed, or else the first image begun and not yet written.
struct SubjectCase {
  std::string name;
  std::vector<ti::JobEvent> events;
  std::string subject;
};
void PrintTo(const SubjectCase& c, std::ostream* os) { *os << c.name; }

class FailingSubject : public ::testing::TestWithParam<SubjectCase> {};

TEST_P(FailingSubject, IsWhatTheEventsSay) {
  const std::vector<std::string> entries = {"a.bmp", "b.bmp", "c.bmp"};
  TerminalView view(true);
  for (const ti::JobEvent& e : GetParam().events) view.report(e);
  EXPECT_EQ(view.failing_subject(entries), GetParam().subject);
}

const ti::Error kFailure("Stream read error");

INSTANTIATE_TEST_SUITE_P(
    TerminalView, FailingSubject,
    ::testing::Values(
        SubjectCase{"BeforeAnyEntry", {}, ""},
        SubjectCase{"AtTheEntryBegun", {ti::JobEvent::entry_begun(0), ti::JobEvent::entry_begun(1)}, ""},
        SubjectCase{"AnEntryFailed",
                    {ti::JobEvent::entry_begun(0), ti::JobEvent::entry_begun(1),
                     ti::JobEvent::entry_failed(1, std::make_exception_ptr(kFailure)),
                     ti::JobEvent::stopped(std::make_exception_ptr(kFailure))},
                    "b.bmp"},
        SubjectCase{
            "TheFirstImageNotWritten",
            {ti::JobEvent::entry_begun(0), ti::JobEvent::image_begun(3, "s/image3.bmp", 2),
             ti::JobEvent::image_begun(4, "s/image4.bmp", 2), ti::JobEvent::image_written(3, "s/image3.bmp")},
            "s/image4.bmp"},
        SubjectCase{"EveryImageWritten",
                    {ti::JobEvent::image_begun(1, "s/image1.bmp", 1),
                     ti::JobEvent::image_written(1, "s/image1.bmp"), ti::JobEvent::done()},
                    ""}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace cli
