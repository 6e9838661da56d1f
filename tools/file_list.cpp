#include "tools/file_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/files/paths.h"
#include "core/messages.h"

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

// The bytes of a --files-from file, or of standard input for "-".
std::string list_file_bytes(const std::string& path) {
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
  std::string bytes;
  char buffer[65536];
  std::size_t n = 0;
  errno = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
  const bool failed = std::ferror(in) != 0;
  const std::string reason = failed ? ti::last_system_reason() : std::string();
  if (in != stdin) std::fclose(in);
  if (failed) throw UsageError{named + ": " + reason};
  return bytes;
}

// The names of a list: each line, or each name ended by a NUL, byte for
// byte; a line's end is its line feed, with on Windows a carriage return
// before it (no name there can hold one). Empty names are left out.
void append_names(const std::string& bytes, bool null_separated, std::vector<std::string>& entries) {
  const char end = null_separated ? '\0' : '\n';
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t stop = bytes.find(end, start);
    if (stop == std::string::npos) stop = bytes.size();
    std::size_t last = stop;
#ifdef _WIN32
    if (!null_separated && last > start && bytes[last - 1] == '\r') --last;
#endif
    if (last > start) entries.emplace_back(bytes, start, last - start);
    start = stop + 1;
  }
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

std::string reason_of(const std::error_code& ec) {
#ifdef _WIN32
  if (ec.category() == std::system_category())
    return ti::windows_reason(static_cast<unsigned long>(ec.value()));
#endif
  return ti::system_reason(ec.value());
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
      append_names(list_file_bytes(part.path), r.null_separated, entries);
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
