#include "tools/file_list.h"

#include <filesystem>

#include "core/messages.h"
#include "core/paths.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>

#include <cerrno>
#endif

namespace cli {
namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

PathState path_state(const std::string& path) {
  PathState state;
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
  bool files = false;
  for (const ListPart& part : r.list) {
    if (!part.scan) {
      entries.push_back(part.path);
      files = true;
      continue;
    }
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
  if (entries.empty() && !files) throw UsageError{"the list is empty: --scan found no *.bmp entry"};
  return entries;
}

}  // namespace cli
