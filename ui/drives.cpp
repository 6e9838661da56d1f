/*
 * Places folders on drives by comparing path text, and asks the system for the drives and the
 * current folder. The text helpers build on one another: is_root tells without_final_separator
 * where to stop, with_final_separator starts from that result, and lies_on and same_drive compare
 * paths once both end in a separator. drive_of uses lies_on to choose among the drives it is
 * given.
 */
#include "ui/drives.h"

#include <QString>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "core/files/paths.h"
#include "core/messages.h"

#ifdef _WIN32
#include <direct.h>
#include <windows.h>

#include <cstdlib>
#elif defined(__linux__)
#include <mntent.h>
#include <cstdio>
#endif

namespace ti {
namespace {

bool same_text(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
#else
  return a == b;
#endif
}

#if defined(__linux__)
bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(fs_path(path), ec);
}
#endif

}  // namespace

// Whole names are compared: "fuse.portal" is found, while a plain "fuse" is not and counts as a
// drive's type.
bool is_pseudo_file_system(std::string_view type) {
  static constexpr std::array<std::string_view, 30> kPseudo = {
      "autofs",  "binfmt_misc", "bpf",    "cgroup",     "cgroup2",     "configfs",
      "cpuset",  "debugfs",     "devfs",  "devpts",     "devtmpfs",    "efivarfs",
      "fusectl", "hugetlbfs",   "mqueue", "nfsd",       "nsfs",        "pipefs",
      "proc",    "pstore",      "ramfs",  "rpc_pipefs", "securityfs",  "selinuxfs",
      "sockfs",  "sysfs",       "tmpfs",  "tracefs",    "fuse.portal", "fuse.gvfsd-fuse",
  };
  return std::find(kPseudo.begin(), kPseudo.end(), type) != kPseudo.end();
}

std::vector<std::string> system_drives() {
  std::vector<std::string> drives;
#ifdef _WIN32
  // Bit 0 stands for A, bit 1 for B and so on: a mask of 5 gives "A:\" and "C:\", already in
  // order.
  const DWORD letters = GetLogicalDrives();
  for (int i = 0; i < 26; ++i)
    if (letters & (DWORD{1} << i)) drives.push_back(std::string(1, static_cast<char>('A' + i)) + ":\\");
#else
#if defined(__linux__)
  if (FILE* table = setmntent("/proc/self/mounts", "r")) {
    while (const mntent* mount = getmntent(table)) {
      // Copied, because getmntent reuses its storage on the next call.
      const std::string point = mount->mnt_dir;
      // A file bind-mounted over another file is no drive.
      if (is_pseudo_file_system(mount->mnt_type) || !is_directory(point)) continue;
      // Several file systems can be mounted on one point; the point is listed once.
      if (std::find(drives.begin(), drives.end(), point) == drives.end()) drives.push_back(point);
    }
    endmntent(table);
  }
#endif
  // Adds the root when the table could not be read, or when the root's own type was passed over as
  // a pseudo file system.
  if (std::find(drives.begin(), drives.end(), "/") == drives.end()) drives.emplace_back("/");
  std::sort(drives.begin(), drives.end());
#endif
  return drives;
}

bool is_root(const std::string& folder) {
  // "/" passes; "/home/" ends in a separator too, but has a relative part and fails.
  if (folder.empty() || folder.back() != kPathSeparator) return false;
  const std::filesystem::path path = fs_path(folder);
  return path.has_root_directory() && path.relative_path().empty();
}

std::string without_final_separator(const std::string& folder) {
  std::string text = folder;
  while (text.size() > 1 && text.back() == kPathSeparator && !is_root(text)) text.pop_back();
  return text;
}

std::string with_final_separator(const std::string& folder) {
  const std::string text = without_final_separator(folder);
  // An empty folder becomes a lone separator.
  return !text.empty() && text.back() == kPathSeparator ? text : text + kPathSeparator;
}

std::string child_folder(const std::string& folder, const std::string& name) {
  return with_final_separator(folder) + name;
}

bool lies_on(const std::string& folder, const std::string& drive) {
  // The separators keep a mere common beginning from matching: "/home2/" does not start with
  // "/home/", while "/home/" itself does.
  const std::string root = with_final_separator(drive);
  const std::string path = with_final_separator(folder);
  return path.size() >= root.size() && same_text(path.substr(0, root.size()), root);
}

std::string drive_of(const std::string& folder, const std::vector<std::string>& drives) {
  std::string best;
  // With "/" and "/home" listed, "/home/a" lies on both and gets "/home", the longer text.
  for (const std::string& drive : drives)
    if (lies_on(folder, drive) && drive.size() > best.size()) best = drive;
  // A relative folder has no root path, so the result can still be empty.
  if (best.empty()) best = utf8_path(fs_path(folder).root_path());
  return best;
}

bool same_drive(const std::string& a, const std::string& b) {
  return same_text(with_final_separator(a), with_final_separator(b));
}

std::string current_folder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  return ec ? std::string() : without_final_separator(utf8_path(folder));
}

void change_current_folder(const std::string& folder) {
#ifdef _WIN32
  // Windows' own error number (21 for a drive that is not ready), not the C
  // run time's.
  if (!SetCurrentDirectoryW(fs_path(folder).c_str())) throw io_error(static_cast<int>(GetLastError()));
  return;
#endif
  std::error_code ec;
  std::filesystem::current_path(fs_path(folder), ec);
  if (ec) throw io_error(ec.value());
}

std::string current_folder_on(const std::string& drive, const std::vector<std::string>& drives) {
  std::string current = current_folder();
  // The deepest drive decides, not lies_on: with "/home" listed, a current folder of "/home/a" is
  // not taken as current on "/", which then gives "/" itself.
  if (!current.empty() && same_drive(drive_of(current, drives), drive)) return current;
#ifdef _WIN32
  // The folder Windows remembers for the drive letter.
  if (drive.size() >= 2 && drive[1] == ':') {
    // Setting bit 0x20 lower-cases an ASCII letter, so "C" and "c" both give 3, the number
    // _wgetdcwd uses for that drive.
    const int number = (drive[0] | 0x20) - 'a' + 1;
    // Given no buffer, _wgetdcwd allocates one that the caller must free; the path has its own
    // copy by then. A null result falls through to the drive's root.
    if (wchar_t* kept = _wgetdcwd(number, nullptr, 0)) {
      const std::string folder = utf8_path(std::filesystem::path(kept));
      std::free(kept);
      if (lies_on(folder, drive)) return without_final_separator(folder);
    }
  }
#endif
  return drive;
}

std::string drive_label(const std::string& drive) {
#ifdef _WIN32
  // "c:", as Windows' own drive lists write a letter.
  return QString::fromStdString(drive.substr(0, 2)).toLower().toStdString();
#else
  return drive;
#endif
}

}  // namespace ti
