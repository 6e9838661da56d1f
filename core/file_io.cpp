#include "core/file_io.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <system_error>
#include <utility>

#include "core/messages.h"
#include "core/paths.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <share.h>
#include <stdlib.h>
#include <windows.h>
#endif

namespace ti {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens for reading while others may still read but not write (where the
// system can say so), or for writing; unbuffered, since every read and write
// here is one large block.
File open_file(const fs::path& path, bool for_writing) {
#ifdef _WIN32
  _doserrno = 0;  // so that a failure tells whether the system gave a reason
  std::FILE* f = for_writing ? _wfopen(path.c_str(), L"wb") : _wfsopen(path.c_str(), L"rb", _SH_DENYWR);
#else
  std::FILE* f = std::fopen(path.c_str(), for_writing ? "wb" : "rb");
#endif
  if (f) std::setvbuf(f, nullptr, _IONBF, 0);
  return File(f);
}

// Whether an existing file could be opened for writing, without touching
// it; when not, last_system_reason() tells why.
bool writable(const fs::path& path) {
#ifdef _WIN32
  // Read-only is absolute on Windows, but not to every emulation of it run
  // with full rights, and the rename would replace the file all the same.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    errno = EACCES;
    _doserrno = ERROR_ACCESS_DENIED;
    return false;
  }
  _doserrno = 0;
  std::FILE* f = _wfopen(path.c_str(), L"r+b");
#else
  std::FILE* f = std::fopen(path.c_str(), "r+b");
#endif
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Renames `from` over `to`; the system's reason when it cannot.
std::string replace_file(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  // The library's rename keeps only a rough errno of the system's reason.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  return windows_reason(GetLastError());
#else
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec ? ec.message() : std::string();
#endif
}

fs::path temporary_beside(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08x%04x.tmp", seed, counter++ & 0xFFFFu);
  fs::path name = target.filename();
  name += suffix;
  return target.parent_path() / fs::path(".").concat(name.native());
}

}  // namespace

void read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
  const fs::path p = fs_path(path);
#ifndef _WIN32
  // A named pipe would wait for a writer and a device might never end: only
  // files (and folders, which fail as folders do) are opened.
  std::error_code status_ec;
  const fs::file_status status = fs::status(p, status_ec);
  if (!status_ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status))
    throw cannot_open_file(path, system_reason(EOPNOTSUPP));
#endif
  File f = open_file(p, false);
  if (!f) throw cannot_open_file(path, last_system_reason());

  std::error_code ec;
  const std::uintmax_t expected = fs::file_size(p, ec);
  std::size_t have = 0;
  try {
    bytes.resize(ec ? 0 : static_cast<std::size_t>(expected));
    have = std::fread(bytes.data(), 1, bytes.size(), f.get());
    // The size is a hint: read on until the end, however long the file turns out.
    while (have == bytes.size()) {
      const int next = std::fgetc(f.get());
      if (next == EOF) break;
      bytes.resize(have + (have < 65536 ? 65536 : have / 2));
      bytes[have++] = static_cast<std::uint8_t>(next);
      have += std::fread(bytes.data() + have, 1, bytes.size() - have, f.get());
    }
  } catch (const std::bad_alloc&) {
    throw out_of_memory();
  }
  if (std::ferror(f.get())) {
    const int error = errno;
    // A folder opens on some systems and fails at the first read.
    if (error == EISDIR) throw cannot_open_file(path, system_reason(error));
    throw stream_read_error();
  }
  bytes.resize(have);
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
  if (temporary_.empty()) return;
  std::error_code ignored;
  fs::remove(fs_path(temporary_), ignored);
}

void AtomicFile::write(std::span<const std::span<const std::uint8_t>> pieces) {
  const fs::path target = fs_path(path_);
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (fs::is_directory(status)) throw cannot_create_file(path_, folder_as_file_reason());
  if (fs::exists(status) && !writable(target)) throw cannot_create_file(path_, last_system_reason());

  const fs::path temporary = temporary_beside(target);
  File f = open_file(temporary, true);
  if (!f) throw cannot_create_file(path_, last_system_reason());
  temporary_ = utf8_path(temporary);
  bool written = true;
  for (const auto& piece : pieces) {
    if (!piece.empty() && std::fwrite(piece.data(), 1, piece.size(), f.get()) != piece.size()) {
      written = false;
      break;
    }
  }
  if (std::fclose(f.release()) != 0) written = false;
  if (!written) throw stream_write_error();
}

void AtomicFile::commit() {
  if (const std::string reason = replace_file(fs_path(temporary_), fs_path(path_)); !reason.empty())
    throw cannot_create_file(path_, reason);
  temporary_.clear();
}

void write_file_atomically(const std::string& path,
                           std::span<const std::span<const std::uint8_t>> pieces) {
  AtomicFile file(path);
  file.write(pieces);
  file.commit();
}

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> pieces[] = {bytes};
  write_file_atomically(path, pieces);
}

bool folder_exists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs_path(path), ec);
}

bool create_folder(const std::string& path) {
  std::error_code ec;
  return fs::create_directory(fs_path(path), ec);
}

}  // namespace ti
