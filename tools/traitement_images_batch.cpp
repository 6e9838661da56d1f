// The batch operations from a terminal: the same runs as the window's
// buttons, on a list built from the command line.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/interrupt.h"
#include "core/messages.h"
#include "core/operations.h"
#include "core/paths.h"
#include "core/sample_tiles.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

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

HANDLE handle_of(std::FILE* stream) { return GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE); }
#endif

// Whether the stream goes to a terminal: on Windows a console, not a pipe,
// a file or the NUL device.
bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
  DWORD mode = 0;
  return GetConsoleMode(handle_of(stream), &mode) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

// Writes UTF-8 text. A Windows console takes it as wide characters, so that
// "Terminé" and the paths' own letters show whatever its code page; pipes and
// files get the UTF-8 bytes.
void put(std::FILE* stream, const std::string& text) {
#ifdef _WIN32
  if (is_terminal(stream)) {
    std::fflush(stream);
    const std::wstring wide = wide_from_utf8(text);
    DWORD written = 0;
    WriteConsoleW(handle_of(stream), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
#endif
  std::fputs(text.c_str(), stream);
}

// The program's arguments in UTF-8, as the core takes paths; Windows hands a
// narrow main() only the ANSI code page's approximation of them.
std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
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

constexpr char kUsage[] =
    "Usage:\n"
    "  traitement-images-batch mosaic --save DIR [--quadrants LIST] [--scan DIR]... [FILE]...\n"
    "  traitement-images-batch sort   --save DIR [--quadrants LIST] [--scan DIR]... [FILE]...\n"
    "  traitement-images-batch rename --save DIR [--quadrants LIST] [--scan DIR]... [FILE]...\n"
    "  traitement-images-batch sample DIR [--count N] [--size S] [--bits B] [--rle]\n"
    "\n"
    "mosaic  pastes the tiles into image1.bmp to image4.bmp in the save folder\n"
    "sort    writes each tile into the quadrant folders image1 to image4\n"
    "rename  the same, with X_Z_ in front of each file name\n"
    "sample  writes synthetic tiles (default 4096 of 240 x 240 at 24 bits)\n"
    "\n"
    "The list is built in command-line order: --scan DIR appends the folder's\n"
    "\"*.bmp\" entries, each FILE is appended as given. LIST holds the ticked\n"
    "quadrants as digits (default 1234; empty ticks none).\n";

struct UsageError {
  std::string what;
};

// The terminal stands in for the window: a bar on standard error when it is
// a terminal, the closing message on standard output.
class TerminalWindow : public ti::BatchWindow {
 public:
  std::vector<std::string> entries;
  std::string save;
  bool ticked[5] = {false, false, false, false, false};

  TerminalWindow() : show_bar_(is_terminal(stderr)) {
#ifdef _WIN32
    // Consoles before Windows 10 do not take "\x1b[K": blanks clear the line there.
    DWORD mode = 0;
    const HANDLE h = handle_of(stderr);
    if (show_bar_ && !(GetConsoleMode(h, &mode) && SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)))
      clear_to_end_ = std::string(20, ' ');
#endif
  }

  int entry_count() const override { return static_cast<int>(entries.size()); }
  std::string entry(int index) const override { return entries[static_cast<std::size_t>(index)]; }
  std::string selected_save_folder() const override { return save; }
  bool quadrant_ticked(int quadrant) const override { return ticked[quadrant]; }
  void set_status(const std::string& caption) override { status_ = caption; }
  void repaint_status() override { draw(true); }
  void set_progress_max(int maximum) override {
    maximum_ = maximum;
    if (position_ > maximum_) position_ = maximum_;
    draw(true);
  }
  int progress_max() const override { return maximum_; }
  void step_progress() override {
    position_ = position_ + 1 > maximum_ ? 0 : position_ + 1;
    draw(false);
  }
  void show_message(const std::string& text) override {
    if (show_bar_ && drawn_) put(stderr, "\n");
    drawn_ = false;
    put(stdout, text + "\n");
    std::fflush(stdout);
  }
  void finish() {
    if (show_bar_ && drawn_) put(stderr, "\n");
  }

 private:
  void draw(bool always) {
    if (!show_bar_) return;
    constexpr int kWidth = 40;
    const int filled = maximum_ > 0 ? static_cast<int>(static_cast<long long>(position_) * kWidth / maximum_) : 0;
    if (!always && filled == last_filled_ && position_ != maximum_) return;
    last_filled_ = filled;
    put(stderr, "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] " + std::to_string(position_) +
                    "/" + std::to_string(maximum_) + " " + status_ + clear_to_end_);
    std::fflush(stderr);
    drawn_ = true;
  }

  bool show_bar_;
  bool drawn_ = false;
  std::string status_ = ti::kStatusProgress;
  int maximum_ = 100;
  int position_ = 0;
  int last_filled_ = -1;
  std::string clear_to_end_ = "\x1b[K";
};

int parse_int(const std::string& option, const std::string& text) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  throw UsageError{option + " wants a number, not '" + text + "'"};
}

int run_operation(const std::string& command, const std::vector<std::string>& args) {
  TerminalWindow window;
  std::optional<std::string> save;
  std::string quadrants = "1234";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{a + " wants a value"};
      return args[++i];
    };
    if (a == "--save") {
      save = value();
    } else if (a == "--quadrants") {
      quadrants = value();
      for (const char c : quadrants)
        if (c < '1' || c > '4') throw UsageError{"--quadrants takes digits 1 to 4"};
    } else if (a == "--scan") {
      const std::string folder = ti::trim(value());
      ti::scan_bmp_entries(folder, [&](const std::string& entry) { window.entries.push_back(entry); });
    } else if (a.size() > 1 && a[0] == '-' && a != "--") {
      throw UsageError{"unknown option " + a};
    } else {
      window.entries.push_back(a == "--" && i + 1 < args.size() ? args[++i] : a);
    }
  }
  if (!save) throw UsageError{command + " needs --save DIR"};
  window.save = *save;
  for (const char c : quadrants) window.ticked[c - '0'] = true;

  ti::install_interrupt_handlers();
  try {
    if (command == "mosaic")
      ti::run_mosaic(window);
    else
      ti::run_sort(window, command == "sort" ? ti::TargetName::Bare : ti::TargetName::WithPosition);
  } catch (const ti::Interrupted& e) {
    // Stopped by a signal at the next tile, with this run's temporaries removed.
    window.finish();
    put(stderr, std::string(e.what()) + "\n");
    return e.exit_status();
  } catch (const ti::Error& e) {
    window.finish();
    put(stderr, std::string(e.what()) + "\n");
    return 1;
  }
  return 0;
}

int run_sample(const std::vector<std::string>& args) {
  ti::SampleOptions options;
  std::optional<std::string> folder;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{a + " wants a value"};
      return args[++i];
    };
    if (a == "--count") options.count = parse_int(a, value());
    else if (a == "--size") options.size = parse_int(a, value());
    else if (a == "--bits") options.bits = parse_int(a, value());
    else if (a == "--rle") options.rle = true;
    else if (a.size() > 1 && a[0] == '-') throw UsageError{"unknown option " + a};
    else if (!folder) folder = a;
    else throw UsageError{"sample takes one folder"};
  }
  if (!folder) throw UsageError{"sample needs a folder"};
  const int b = options.bits;
  if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
    throw UsageError{"--bits takes 1, 4, 8, 16, 24 or 32"};
  if (options.rle && b != 4 && b != 8) throw UsageError{"--rle needs --bits 4 or 8"};
  if (options.size < 1 || options.size > 65535) throw UsageError{"--size takes 1 to 65535"};
  if (options.count < 0) throw UsageError{"--count cannot be negative"};
  try {
    ti::write_sample_tiles(ti::trim(*folder), options);
  } catch (const ti::Error& e) {
    put(stderr, std::string(e.what()) + "\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = arguments(argc, argv);
  try {
    if (args.empty()) throw UsageError{"no command given"};
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
      put(stdout, kUsage);
      return 0;
    }
    for (const auto& a : args)
      if (a == "--help" || a == "-h") {
        put(stdout, kUsage);
        return 0;
      }
    if (command == "mosaic" || command == "sort" || command == "rename")
      return run_operation(command, args);
    if (command == "sample") return run_sample(args);
    throw UsageError{"unknown command " + command};
  } catch (const UsageError& e) {
    put(stderr, "traitement-images-batch: " + e.what + "\n\n" + kUsage);
    return 2;
  }
}
