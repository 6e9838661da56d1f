#include "tools/console.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/messages.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <stdlib.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace cli {
namespace {

// The first failure of standard output, and the system's reason for it.
bool out_failed = false;
bool out_reader_gone = false;
std::string out_reason;
#ifndef _WIN32
bool out_closed = false;  // held on the null device by prepare_standard_streams
#endif

// Whether the write that just failed found its pipe's reader gone.
bool reader_gone() {
#ifdef _WIN32
  return errno == EPIPE || _doserrno == ERROR_BROKEN_PIPE || _doserrno == ERROR_NO_DATA;
#else
  return errno == EPIPE;
#endif
}

void out_failure(const std::string& reason, bool reader_went_away) {
  if (out_failed) return;
  out_failed = true;
  out_reader_gone = reader_went_away;
  out_reason = reason;
}

#ifdef _WIN32
std::wstring wide_from_utf8(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string utf8_from_wide(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n > 1 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

HANDLE handle_of(std::FILE* stream) {
  return GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

#endif

// Writes all of the text; false when the system refused some of it, with
// the system's reason. `utf8`: to a file or a pipe as UTF-8 whatever the
// code page.
bool write_text(std::FILE* stream, const std::string& text, std::string& reason, bool utf8 = false) {
#ifdef _WIN32
  if (is_terminal(stream)) {
    // A console takes wide characters, so that "Terminé" and the paths' own
    // letters show whatever its code page.
    std::fflush(stream);
    const std::wstring wide = wide_from_utf8(text);
    DWORD written = 0;
    if (WriteConsoleW(handle_of(stream), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
      return true;
    reason = ti::windows_reason(GetLastError());
    return false;
  }
#else
  if (stream == stdout && out_closed) {
    reason = ti::system_reason(EBADF);
    return false;
  }
#endif
  errno = 0;
#ifdef _WIN32
  _doserrno = 0;
  if (std::fputs(utf8 ? text.c_str() : in_code_page(text, output_code_page()).c_str(), stream) >= 0)
    return true;
#else
  (void)utf8;
  if (std::fputs(text.c_str(), stream) >= 0) return true;
#endif
  reason = ti::system_reason(errno != 0 ? errno : EIO);
  return false;
}

// The columns the bar leaves free at the end of the terminal's line.
constexpr int kEchoRoom = 3;

int terminal_columns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(handle_of(stderr), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
#else
  winsize size{};
  if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0) return size.ws_col;
#endif
  return 0;
}

// 0:07, 12:34, 1:02:03
std::string clock_text(double seconds) {
  const long total = static_cast<long>(seconds);
  const long h = total / 3600, m = total / 60 % 60, s = total % 60;
  const auto two = [](long v) {
    std::string digits = v < 10 ? "0" : "";
    return digits += std::to_string(v);
  };
  return h > 0 ? std::to_string(h) + ":" + two(m) + ":" + two(s) : std::to_string(m) + ":" + two(s);
}

// The bar's line, fitted into `columns` less three: the last column would
// wrap on some terminals, and the two before it take the "^C" a terminal
// echoes when Ctrl+C is typed, which would otherwise wrap the line and
// leave it above whatever comes next. Its layout stays put through a phase: the count
// is padded to the maximum's width and the bar leaves room for the times;
// on a narrow terminal the bar narrows, then the times go, then the bar.
std::string bar_line(const std::string& caption, const ti::ProgressModel& bar, double elapsed, double phase,
                     int columns) {
  const int position = bar.position(), maximum = bar.maximum();
  const std::string most = std::to_string(maximum), at = std::to_string(position);
  const std::string percent_text = std::to_string(bar.filled(100)) + "%";
  const std::string count = std::string(most.size() - std::min(at.size(), most.size()), ' ') + at + "/" +
                            most + " " + std::string(4 - std::min<std::size_t>(percent_text.size(), 4), ' ') +
                            percent_text;
  std::string times;
  if (elapsed >= 1.0) times = "  " + clock_text(elapsed) + " elapsed";
  if (phase >= 1.0 && position > 0 && position < maximum)
    times += (times.empty() ? "  " : ", ") + clock_text(phase * (maximum - position) / position) + " left";

  const auto with_bar = [&](int width, const std::string& tail) {
    const auto filled = static_cast<int>(bar.filled(width));
    return caption + " [" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), ' ') + "] " + count + tail;
  };
  constexpr int kWidest = 30, kNarrowest = 10;
  // Room for "  0:00 elapsed, 0:00 left", whether or not they show yet.
  constexpr int kTimesRoom = 25;
  if (columns <= 0) return with_bar(kWidest, times);
  const int room = columns - kEchoRoom;
  const int rest = static_cast<int>(with_bar(0, "").size());
  if (rest + kNarrowest + kTimesRoom <= room) {
    std::string line = with_bar(std::min(kWidest, room - rest - kTimesRoom), times);
    if (static_cast<int>(line.size()) > room) line.resize(static_cast<std::size_t>(room));  // hours
    return line;
  }
  if (rest + kNarrowest <= room) return with_bar(std::min(kWidest, room - rest), "");
  std::string bare = caption + " " + count;
  if (static_cast<int>(bare.size()) > room) bare.resize(static_cast<std::size_t>(std::max(room, 0)));
  return bare;
}

}  // namespace

#ifdef _WIN32
unsigned output_code_page() {
  const UINT page = GetConsoleOutputCP();
  return page != 0 ? page : GetOEMCP();
}

std::string in_code_page(const std::string& utf8, unsigned page) {
  if (page == CP_UTF8) return utf8;
  const std::wstring wide = wide_from_utf8(utf8);
  const int n =
      WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

std::optional<std::string> utf8_from_code_page(std::string_view text, unsigned page) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n);
  return utf8_from_utf16(wide);
}

std::optional<std::string> utf8_from_utf16(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int n =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}
#endif

void prepare_standard_streams() {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one.
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) == fd && fd == 1) out_closed = true;
  }
#endif
}

std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
  // A narrow main() gets only the ANSI code page's approximation of them.
  (void)argc;
  (void)argv;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 1; wide && i < n; ++i) args.push_back(utf8_from_wide(wide[i]));
  LocalFree(wide);
  return args;
#else
  return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
  DWORD mode = 0;
  return GetConsoleMode(handle_of(stream), &mode) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

void print(const std::string& text) {
  if (out_failed) return;
  std::string reason;
  if (!write_text(stdout, text, reason)) out_failure(reason, reader_gone());
}

void print_utf8(const std::string& text) {
  if (out_failed) return;
  std::string reason;
  if (!write_text(stdout, text, reason, true)) out_failure(reason, reader_gone());
}

void print_error(const std::string& text) {
  std::string ignored;
  write_text(stderr, text, ignored);
  std::fflush(stderr);
}

void complain(const std::string& text) { print_error(std::string(kProgram) + ": " + text + "\n"); }

int finish(int code) {
  if (!out_failed) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
      out_failure(ti::system_reason(errno != 0 ? errno : EIO), reader_gone());
  }
  if (!out_failed) return code;
  if (out_reader_gone) return kExitClosedReader;
  complain("cannot write to standard output: " + out_reason);
  return kExitFailed;
}

TerminalBar::TerminalBar(bool shown) : shown_(shown) {}

void TerminalBar::set_phase(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  phase_start_ = Clock::now();
}

void TerminalBar::set_maximum(int maximum) {
  if (maximum != model_.maximum() && maximum > 0 && model_.position() == 0) phase_start_ = Clock::now();
  model_.set_maximum(maximum);
  draw(true);
}

void TerminalBar::step() {
  model_.step_it();
  draw(false);
}

void TerminalBar::redraw() { draw(true); }

void TerminalBar::stop() {
  if (shown_ && drawn_width_ > 0) {
    // Over the line and an echoed "^C" after it.
    std::string blank(drawn_width_ + kEchoRoom + 1, ' ');
    blank.front() = blank.back() = '\r';
    print_error(blank);
  }
  drawn_width_ = 0;
  shown_ = false;
}

void TerminalBar::draw(bool always) {
  if (!shown_ || !model_.shows_anything()) return;
  const Clock::time_point now = Clock::now();
  const std::int64_t percent = model_.filled(100);
  // A terminal is slow to take text: a line at each percent, and a few a second.
  if (!always && percent == last_percent_ && now - last_draw_ < std::chrono::milliseconds(200)) return;
  last_percent_ = percent;
  last_draw_ = now;
  const auto seconds = [&](Clock::time_point since) {
    return std::chrono::duration<double>(now - since).count();
  };
  const int columns = terminal_columns();
  const std::string text = bar_line(caption_, model_, seconds(start_), seconds(phase_start_), columns);
  // Blanks over what the longer line before left, no further than the
  // terminal now is wide.
  const std::size_t width = text.size();
  const std::size_t reach = columns > kEchoRoom
                                ? std::min(drawn_width_, static_cast<std::size_t>(columns - kEchoRoom))
                                : drawn_width_;
  print_error("\r" + text + std::string(reach > width ? reach - width : 0, ' '));
  drawn_width_ = width;
}

int report_interrupted(TerminalBar& bar, const ti::Interrupted& e) {
  bar.stop();
  print_error(std::string(e.what()) + "\n");
  return e.exit_status();
}

}  // namespace cli
