#pragma once
// The terminal side of traitement-images-batch: its arguments, its standard
// streams and the progress bar.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/interrupt.h"
#include "core/jobs/progress.h"

namespace cli {

inline constexpr char kProgram[] = "traitement-images-batch";

// What the program ends with.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// Standard output's reader went away (a pipe closed early, as `head` does):
// the status a shell gives a command that SIGPIPE ended.
inline constexpr int kExitClosedReader = 141;

// Called first: a reader that goes away shows as a failed write (EPIPE)
// rather than ending the process, and a standard descriptor that was closed
// is held on the null device, so that no file the job opens takes its
// place; writes to standard output then fail as they would have.
void prepare_standard_streams();

// The program's arguments in UTF-8, as the core takes paths.
std::vector<std::string> arguments(int argc, char** argv);

// Whether the stream is a terminal (on Windows a console, not a pipe, a file
// or the NUL device).
bool is_terminal(std::FILE* stream);

// Standard output: UTF-8 text, written to a console as its own characters;
// on Windows, to a file or a pipe in the console's code page (the OEM one
// without a console). A failed write is remembered; finish() tells it.
void print(const std::string& text);
// The same, but to a file or a pipe always as UTF-8 (a JSON document).
void print_utf8(const std::string& text);

#ifdef _WIN32
// What text to a file or a pipe is written in, as `type`, `more` and `find`
// read it: the console's output code page, the OEM one without a console.
unsigned output_code_page();
// UTF-8 text in that code page; a letter it lacks becomes "?".
std::string in_code_page(const std::string& utf8, unsigned page);
// The other way: text in `page` as UTF-8; nothing when its bytes make no
// text there.
std::optional<std::string> utf8_from_code_page(std::string_view text, unsigned page);
// UTF-16 as UTF-8; nothing when it holds a lone surrogate.
std::optional<std::string> utf8_from_utf16(std::wstring_view text);
#endif
// Standard error, for messages and the bar; a failure here cannot be told.
void print_error(const std::string& text);
// "traitement-images-batch: " and the text, on standard error.
void complain(const std::string& text);

// Flushes standard output. When its reader went away, gives
// kExitClosedReader and says nothing; when anything else written to it was
// lost, says so on standard error and gives kExitFailed; otherwise gives
// `code`.
int finish(int code);

// A one-line progress bar on standard error, drawn only when that is a
// terminal: the phase, the bar, the count, the percentage and, after a
// second, the time so far and an estimate of the time left. It steps as
// the window's bar does (ti::ProgressModel), from 0 with steps of 1.
class TerminalBar {
 public:
  explicit TerminalBar(bool shown);

  void set_phase(const std::string& caption);
  void set_maximum(int maximum);
  const std::string& phase() const { return caption_; }
  int maximum() const { return model_.maximum(); }
  int position() const { return model_.position(); }
  void step();
  // Draws the phase's line now, whatever was drawn last.
  void redraw();
  // Clears the line and draws nothing more.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  void draw(bool always);

  bool shown_;
  std::string caption_;
  ti::ProgressModel model_{0, 0, 0};
  std::int64_t last_percent_ = -1;
  std::size_t drawn_width_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::time_point phase_start_ = start_;
  Clock::time_point last_draw_{};
};

// How a command ends when a signal stopped it: the bar cleared, the
// signal's message, and the exit status that tells the signal.
int report_interrupted(TerminalBar& bar, const ti::Interrupted& e);

}  // namespace cli
