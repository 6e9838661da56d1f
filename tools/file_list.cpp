#include "tools/file_list.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "core/files/paths.h"
#include "core/messages.h"
#include "tools/console.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace cli {
namespace {

// The longest path the system takes: on Linux in bytes, PATH_MAX less its
// NUL; on Windows in UTF-16 units, as the \\?\ form allows.
#ifdef _WIN32
constexpr std::size_t kLongestPath = 32767;
constexpr const char* kLongestPathText = "the longest path (32767 characters)";
#else
constexpr std::size_t kLongestPath = PATH_MAX - 1;
constexpr const char* kLongestPathText = "the longest path (4095 bytes)";
#endif

// The names of one --files-from list, taken a piece at a time as it is
// read: each line, or each name ended by a NUL (-0), as it is. A line's end
// is its line feed, with on Windows a carriage return before it (no name
// there can hold one). Empty names are left out. Whatever can be no name is
// refused as soon as it is read: a NUL in a line, or a name longer than the
// longest path, so that an endless list holds no more than that.
template <class Unit>
class NameSplitter {
 public:
  using Text = std::basic_string<Unit>;

  NameSplitter(const std::string& named, bool null_separated, std::size_t longest)
      : named_(named), null_separated_(null_separated), longest_(longest) {}

  // Takes the units; gives each name complete to `done(number, name)`.
  template <class Done>
  void take(const Unit* p, std::size_t n, Done&& done) {
    const Unit end = null_separated_ ? Unit(0) : Unit('\n');
    for (const Unit* stop = p + n; p < stop;) {
      const Unit* at = std::find(p, stop, end);
      if (!null_separated_ && std::find(p, at, Unit(0)) != at)
        throw UsageError{place() + ": a NUL byte, which no name holds (a list from find -print0 needs -0)"};
      name_.append(p, at);
      if (name_.size() > longest_ + kRoomForTheLineEnd) throw too_long(number_);
      if (at == stop) return;
      finish(done);
      p = at + 1;
    }
  }

  template <class Done>
  void end(Done&& done) {
    if (!name_.empty()) finish(done);
  }

  // "--files-from 'list', line 3" (name 3 with -0).
  std::string place(std::size_t number = 0) const {
    return named_ + (null_separated_ ? ", name " : ", line ") + std::to_string(number ? number : number_);
  }
  UsageError too_long(std::size_t number) const {
    return UsageError{place(number) + ": longer than " + kLongestPathText};
  }

 private:
#ifdef _WIN32
  static constexpr std::size_t kRoomForTheLineEnd = 1;  // a carriage return, dropped
#else
  static constexpr std::size_t kRoomForTheLineEnd = 0;
#endif

  template <class Done>
  void finish(Done&& done) {
#ifdef _WIN32
    if (!null_separated_ && !name_.empty() && name_.back() == Unit('\r')) name_.pop_back();
#endif
    if (name_.size() > longest_) throw too_long(number_);
    if (!name_.empty()) done(number_, name_);
    name_.clear();
    ++number_;
  }

  const std::string& named_;
  const bool null_separated_;
  const std::size_t longest_;
  Text name_;
  std::size_t number_ = 1;
};

// Reads a --files-from list whole, a piece at a time, and gives its names
// as UTF-8 paths. A UTF-8 byte order mark at its start is dropped. On Linux
// the names are bytes, as names are there. On Windows a list that starts
// with a byte order mark is in its encoding (UTF-16 little or big endian,
// or UTF-8); any other is UTF-8 when all its bytes are, or else in the
// console's code page, in which `dir > file` and the program's own output
// write it.
class ListReader {
 public:
  ListReader(std::string named, bool null_separated)
      : named_(std::move(named)), null_separated_(null_separated) {}

  void read(std::FILE* in, std::vector<std::string>& entries) {
    char buffer[65536];
    std::size_t n = 0;
    bool first = true;
    errno = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
      std::size_t skip = 0;
      if (first) skip = start(buffer, n);
      first = false;
      take(buffer + skip, n - skip, entries);
    }
    if (std::ferror(in)) throw UsageError{named_ + ": " + ti::last_system_reason()};
    finish(entries);
  }

 private:
  enum class Encoding { Narrow, Utf16Le, Utf16Be };

  // The byte order mark, if any: its encoding, and how many bytes it takes.
  std::size_t start(const char* p, std::size_t n) {
    const auto starts = [&](const char* mark, std::size_t size) {
      return n >= size && std::memcmp(p, mark, size) == 0;
    };
#ifdef _WIN32
    if (starts("\xFF\xFE", 2)) encoding_ = Encoding::Utf16Le;
    if (starts("\xFE\xFF", 2)) encoding_ = Encoding::Utf16Be;
    if (encoding_ != Encoding::Narrow) return 2;
    utf8_declared_ = starts("\xEF\xBB\xBF", 3);
#endif
    return starts("\xEF\xBB\xBF", 3) ? 3 : 0;
  }

  void take(const char* p, std::size_t n, std::vector<std::string>& entries) {
    if (encoding_ == Encoding::Narrow) {
      bytes_.take(p, n,
                  [&](std::size_t number, const std::string& name) { narrow_name(number, name, entries); });
      return;
    }
#ifdef _WIN32
    // Two bytes a unit; one left over waits for the next piece.
    std::wstring units;
    units.reserve(n / 2 + 1);
    for (std::size_t i = 0; i < n; ++i) {
      if (!half_) {
        half_ = static_cast<unsigned char>(p[i]) | 0x100u;
        continue;
      }
      const unsigned first = *half_ & 0xFFu, second = static_cast<unsigned char>(p[i]);
      half_.reset();
      units +=
          static_cast<wchar_t>(encoding_ == Encoding::Utf16Le ? first | second << 8 : first << 8 | second);
    }
    units_.take(units.data(), units.size(), [&](std::size_t number, const std::wstring& name) {
      const std::optional<std::string> utf8 = utf8_from_utf16(name);
      if (!utf8) throw UsageError{units_.place(number) + ": not UTF-16 text (a lone surrogate)"};
      entries.push_back(*utf8);
    });
#else
    (void)entries;
#endif
  }

  void finish(std::vector<std::string>& entries) {
    if (encoding_ == Encoding::Narrow) {
      bytes_.end([&](std::size_t number, const std::string& name) { narrow_name(number, name, entries); });
#ifdef _WIN32
      in_one_encoding(entries);
#endif
      return;
    }
#ifdef _WIN32
    if (half_) throw UsageError{named_ + ": UTF-16 with an odd number of bytes"};
    units_.end([&](std::size_t number, const std::wstring& name) {
      const std::optional<std::string> utf8 = utf8_from_utf16(name);
      if (!utf8) throw UsageError{units_.place(number) + ": not UTF-16 text (a lone surrogate)"};
      entries.push_back(*utf8);
    });
#endif
  }

#ifdef _WIN32
  void narrow_name(std::size_t number, const std::string& name, std::vector<std::string>&) {
    all_utf8_ = all_utf8_ && ti::is_utf8(name);
    pending_.push_back({number, name});
  }

  // The names once the whole list is read, when its encoding is known.
  void in_one_encoding(std::vector<std::string>& entries) {
    const unsigned page = output_code_page();
    for (auto& [number, name] : pending_) {
      if (utf8_declared_ && !ti::is_utf8(name))
        throw UsageError{bytes_.place(number) + ": not UTF-8 text, which its byte order mark says it is"};
      if (!all_utf8_) {
        std::optional<std::string> utf8 = utf8_from_code_page(name, page);
        if (!utf8)
          throw UsageError{bytes_.place(number) + ": neither UTF-8 nor text in code page " +
                           std::to_string(page)};
        name = std::move(*utf8);
      }
      if (ti::fs_path(name).native().size() > kLongestPath) throw bytes_.too_long(number);
      entries.push_back(std::move(name));
    }
  }
#else
  static void narrow_name(std::size_t, const std::string& name, std::vector<std::string>& entries) {
    entries.push_back(name);
  }
#endif

  const std::string named_;
  const bool null_separated_;
  Encoding encoding_ = Encoding::Narrow;
#ifdef _WIN32
  // UTF-8 takes up to 3 bytes for a UTF-16 unit: the precise length is
  // measured once the name is converted.
  NameSplitter<char> bytes_{named_, null_separated_, kLongestPath * 3};
  NameSplitter<wchar_t> units_{named_, null_separated_, kLongestPath};
  std::optional<unsigned> half_;
  bool all_utf8_ = true;
  bool utf8_declared_ = false;  // by its byte order mark
  std::vector<std::pair<std::size_t, std::string>> pending_;
#else
  NameSplitter<char> bytes_{named_, null_separated_, kLongestPath};
#endif
};

// Appends the names of a --files-from file, or of standard input for "-".
void append_list(const std::string& path, bool null_separated, std::vector<std::string>& entries) {
  const std::string named = "--files-from " + quoted(path);
  std::FILE* in = stdin;
  if (path != "-") {
    const PathState state = path_state(path);
    if (state.kind == PathState::Folder) throw UsageError{named + " is a folder"};
#ifdef _WIN32
    _doserrno = 0;
    in = _wfopen(ti::fs_path(path).c_str(), L"rb");
#else
    in = std::fopen(path.c_str(), "rb");
#endif
    if (!in) throw UsageError{named + ": " + ti::last_system_reason()};
  } else {
#ifdef _WIN32
    // Names as they are: no line ends changed, no end at a Ctrl+Z.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
  }
  struct Closing {
    std::FILE* in;
    ~Closing() {
      if (in != stdin) std::fclose(in);
    }
  } closing{in};
  ListReader(named, null_separated).read(in, entries);
}

#ifdef _WIN32
std::string utf8_from_wide(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr,
                      nullptr);
  return utf8;
}

// The files (not folders) the pattern matches, by the system's own
// matching, in the order `dir` shows them on NTFS: by name, letters
// compared as the file system compares them, without regard to case.
void append_matches(const std::string& pattern, std::vector<std::string>& entries) {
  const std::size_t cut = pattern.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE h = FindFirstFileExW(ti::fs_path(pattern).c_str(), FindExInfoBasic, &found,
                                    FindExSearchNameMatch, nullptr, 0);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  if (names.empty()) throw UsageError{"no file matches " + quoted(pattern)};
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    const int order = CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                           static_cast<int>(b.size()), TRUE);
    return order == CSTR_EQUAL ? a < b : order == CSTR_LESS_THAN;
  });
  for (const std::wstring& name : names) entries.push_back(folder + utf8_from_wide(name));
}
#endif

}  // namespace

PathState path_state(const std::string& path) {
  PathState state;
  if (!ti::can_be_path(path)) {
    state.kind = PathState::Unreachable;
    state.reason = ti::invalid_name_reason();
    return state;
  }
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(ti::fs_path(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    state.kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? PathState::Folder : PathState::File;
    return state;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return state;
  state.kind = PathState::Unreachable;
  state.reason = ti::windows_reason(error);
#else
  const std::filesystem::path p = ti::fs_path(path);
  struct stat st {};
  if (stat(p.c_str(), &st) == 0) {
    state.kind = S_ISDIR(st.st_mode) ? PathState::Folder : PathState::File;
    return state;
  }
  const int error = errno;
  if (error == ENOENT) {
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) {
      state.dangling_link = true;
      state.link_target = ti::utf8_path(std::filesystem::read_symlink(p, ec));
      state.reason = ti::system_reason(error);
    }
    return state;
  }
  state.reason = ti::system_reason(error);
  // A file where a folder should be: made with its parents, that fails.
  if (error != ENOTDIR) state.kind = PathState::Unreachable;
#endif
  return state;
}

std::vector<std::string> build_list(const Request& r) {
  std::vector<std::string> entries;
  for (const ListPart& part : r.list) {
    if (part.kind == ListPart::File) {
      // Most likely a --scan forgotten: the job would only fail on it.
      if (path_state(part.path).kind == PathState::Folder)
        throw UsageError{quoted(part.path) + " is a folder: --scan " + quoted(part.path) +
                         " appends its *.bmp entries"};
      entries.push_back(part.path);
      continue;
    }
    if (part.kind == ListPart::FilesFrom) {
      append_list(part.path, r.null_separated, entries);
      continue;
    }
#ifdef _WIN32
    if (part.kind == ListPart::Pattern) {
      append_matches(part.path, entries);
      continue;
    }
#endif
    const std::string& folder = part.path;
    const PathState state = path_state(folder);
    if (state.kind != PathState::Folder)
      throw UsageError{"--scan " + quoted(folder) + ": " +
                       (state.kind == PathState::File      ? "not a folder"
                        : state.kind == PathState::Missing ? "no such folder"
                                                           : state.reason)};
    ti::scan_bmp_entries(folder, [&](const std::string& e) { entries.push_back(e); });
  }
  if (r.list.empty()) throw UsageError{"no tiles given: name FILEs or --scan DIR"};
  // A FILE, or a pattern, gives an entry or is refused: an empty list came
  // from the scans and the lists alone.
  if (entries.empty()) {
    const bool scans_only =
        std::all_of(r.list.begin(), r.list.end(), [](const ListPart& p) { return p.kind == ListPart::Scan; });
    throw UsageError{scans_only ? "the list is empty: --scan found no *.bmp entry"
                                : "the list is empty: neither --scan nor --files-from gave an entry"};
  }
  return entries;
}

}  // namespace cli
