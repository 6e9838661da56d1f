#include "tools/file_identity.h"

#include <algorithm>
#include <cerrno>

#include "core/files/paths.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cli {
namespace {

namespace fs = std::filesystem;
using Native = fs::path::string_type;

// A key that no other path has: for a text that names no file, or a path
// whose way the system cannot follow (no right to search a folder on it).
FileKey key_of_its_own(const std::string& path) {
  FileKey key;
  key.no_file = path.empty() ? std::string(1, '\0') : path;
  return key;
}

// The names below the nearest existing folder, "." and ".." taken away
// (the system would not follow them through names that do not exist).
std::vector<Native> tidied(const std::vector<Native>& names) {
  std::vector<Native> kept;
  for (const Native& name : names) {
    const fs::path n(name);
    if (n == ".") continue;
    if (n == ".." && !kept.empty() && fs::path(kept.back()) != "..")
      kept.pop_back();
    else
      kept.push_back(name);
  }
  return kept;
}

#ifdef _WIN32
constexpr wchar_t kDevicePrefix[] = L"\\\\.\\";

// The path as the system takes it: absolute, "\" only, "." and ".." and
// trailing dots and blanks taken away; a device name (NUL, CON) as \\.\NUL.
std::wstring full_path(const std::wstring& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(written < n ? written : 0);
  return full;
}

bool is_device(const std::wstring& full) { return full.rfind(kDevicePrefix, 0) == 0; }

std::wstring upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// No access asked: a file others hold open, or a folder, is still seen;
// false with the system's error when there is nothing to see.
bool identify(const std::wstring& path, std::uint64_t& device, std::uint64_t& file) {
  const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  const DWORD error = GetLastError();
  CloseHandle(h);
  SetLastError(error);
  if (!known) return false;
  device = info.dwVolumeSerialNumber;
  file = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  return true;
}
#endif

}  // namespace

FileKey file_key(const std::string& path) {
  if (!ti::can_be_path(path) || path.empty()) return key_of_its_own(path);
  FileKey key;
  std::vector<Native> below;
#ifdef _WIN32
  std::wstring at = full_path(ti::fs_path(path).native());
  if (at.empty()) return key_of_its_own(path);
  if (is_device(at)) return key_of_its_own(ti::utf8_path(upper(at)));
  while (!identify(at, key.device, key.file)) {
    const DWORD error = GetLastError();
    const std::size_t cut = at.find_last_of(L'\\');
    if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) || cut == std::wstring::npos ||
        cut + 1 >= at.size())
      return key_of_its_own(path);
    below.push_back(upper(at.substr(cut + 1)));
    at.resize(cut);
    if (at.size() == 2 && at[1] == L':') at += L'\\';  // a drive's root
    if (at.rfind(L"\\\\", 0) == 0 && at.find(L'\\', 2) == std::wstring::npos) return key_of_its_own(path);
  }
#else
  fs::path at = ti::fs_path(path);
  for (;;) {
    struct stat st {};
    if (stat(at.c_str(), &st) == 0) {
      key.device = st.st_dev;
      key.file = st.st_ino;
      break;
    }
    // A file where a folder should be is a name below that file.
    if (errno != ENOENT && errno != ENOTDIR) return key_of_its_own(path);
    const fs::path parent = at.parent_path();
    if (at.has_filename()) below.push_back(at.filename().native());
    if (parent == at) return key_of_its_own(path);
    at = parent.empty() ? fs::path(".") : parent;
  }
#endif
  std::reverse(below.begin(), below.end());  // found from the end up
  key.below = tidied(below);
  return key;
}

std::optional<FileKey> standard_input_key() {
  FileKey key;
#ifdef _WIN32
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  BY_HANDLE_FILE_INFORMATION info{};
  if (in == nullptr || in == INVALID_HANDLE_VALUE || GetFileType(in) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(in, &info))
    return std::nullopt;
  key.device = info.dwVolumeSerialNumber;
  key.file = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
#else
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  key.device = st.st_dev;
  key.file = st.st_ino;
#endif
  return key;
}

FileKind file_kind(const std::string& path) {
  FileKind kind;
  if (!ti::can_be_path(path) || path.empty()) return kind;
#ifdef _WIN32
  const std::wstring full = full_path(ti::fs_path(path).native());
  if (is_device(full)) {
    kind.kind = FileKind::Device;
    return kind;
  }
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return kind;
  kind.through_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  kind.kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::Folder : FileKind::File;
#else
  const fs::path p = ti::fs_path(path);
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return kind;
  if (S_ISLNK(st.st_mode)) {
    kind.through_link = true;
    if (stat(p.c_str(), &st) != 0) return kind;  // leads nowhere: the name is free
  }
  const mode_t mode = st.st_mode;
  kind.kind = S_ISREG(mode)    ? FileKind::File
              : S_ISDIR(mode)  ? FileKind::Folder
              : S_ISFIFO(mode) ? FileKind::Fifo
              : S_ISCHR(mode)  ? FileKind::CharacterDevice
              : S_ISBLK(mode)  ? FileKind::BlockDevice
              : S_ISSOCK(mode) ? FileKind::Socket
                               : FileKind::Other;
#endif
  return kind;
}

std::string kind_text(const FileKind& kind) {
  std::string text;
  switch (kind.kind) {
    case FileKind::Nothing: text = "nothing"; break;
    case FileKind::File: text = "a file"; break;
    case FileKind::Folder: text = "a folder"; break;
    case FileKind::Fifo: text = "a FIFO"; break;
    case FileKind::CharacterDevice: text = "a character device"; break;
    case FileKind::BlockDevice: text = "a block device"; break;
    case FileKind::Socket: text = "a socket"; break;
    case FileKind::Device: text = "a device"; break;
    case FileKind::Other: text = "no regular file"; break;
  }
  return kind.through_link ? "a link to " + text : text;
}

}  // namespace cli
