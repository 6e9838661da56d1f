#include "tools/file_identity.h"

#include <system_error>

#include "core/files/paths.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace cli {
namespace {

namespace fs = std::filesystem;

// The file's identity, following links; false when there is no file.
bool identify(const std::string& path, std::uint64_t& device, std::uint64_t& file) {
#ifdef _WIN32
  // No access asked: a file others hold open, or a folder, is still seen.
  const HANDLE h =
      CreateFileW(ti::fs_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known) return false;
  device = info.dwVolumeSerialNumber;
  file = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  return true;
#else
  struct stat st {};
  if (stat(ti::fs_path(path).c_str(), &st) != 0) return false;
  device = st.st_dev;
  file = st.st_ino;
  return true;
#endif
}

fs::path resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(ti::fs_path(path), ec);
  if (ec) p = ti::fs_path(path);
  fs::path canonical = fs::weakly_canonical(p, ec);
  if (ec) canonical = p.lexically_normal();
  return canonical.make_preferred();
}

bool same_path(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
  // File names on Windows are compared as the file system does: by code
  // unit, after mapping both to upper case.
  const std::wstring& x = a.native();
  const std::wstring& y = b.native();
  return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()),
                              TRUE) == CSTR_EQUAL;
#else
  return a == b;
#endif
}

}  // namespace

FileIdentity::FileIdentity(const std::string& path) {
  exists_ = identify(path, device_, file_);
  if (!exists_) resolved_ = resolved(path);
}

bool FileIdentity::same_as(const std::string& path) const {
  std::uint64_t device = 0, file = 0;
  const bool exists = identify(path, device, file);
  if (exists_ || exists) return exists_ && exists && device == device_ && file == file_;
  return same_path(resolved(path), resolved_);
}

}  // namespace cli
