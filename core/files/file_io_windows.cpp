#include "core/files/file_io.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#define WIN32_LEAN_AND_MEAN
#include <share.h>
#include <stdlib.h>
#include <windows.h>

#include "core/files/file_io_detail.h"
#include "core/files/paths.h"
#include "core/messages.h"

// file_io on Windows: handles opened with the share modes that keep a
// temporary to its writer, deleted on close until renamed by its handle.
namespace ti {

namespace fs = std::filesystem;
using namespace detail;  // the halves' shared names

// ---------------------------------------------------------------------------
// Reading.

namespace {
std::FILE* file_of(void* f) { return static_cast<std::FILE*>(f); }
}  // namespace

void InputFile::open(const std::string& path, Opening) {
  close();
  path_ = path;
  if (!can_be_path(path)) throw cannot_open_file(path, invalid_name_reason());
  const fs::path p = fs_path(path);
  _doserrno = 0;  // so that a failure tells whether the system gave a reason
  std::FILE* f = _wfsopen(p.c_str(), L"rb", _SH_DENYWR);
  if (!f) throw cannot_open_file(path, last_system_reason());
  std::setvbuf(f, nullptr, _IONBF, 0);
  file_ = f;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(p, ec);
  size_ = ec ? 0 : static_cast<std::uint64_t>(size);
}

void InputFile::close() {
  if (file_) std::fclose(file_of(file_));
  file_ = nullptr;
}

bool InputFile::is_open() const { return file_ != nullptr; }

void InputFile::read_to_end(std::vector<std::uint8_t>& bytes) {
  std::FILE* f = file_of(file_);
  std::size_t have = 0;
  try {
    bytes.resize(size_);
    have = std::fread(bytes.data(), 1, bytes.size(), f);
    // The size is a hint: read on until the end, however long the file turns out.
    while (have == bytes.size()) {
      const int next = std::fgetc(f);
      if (next == EOF) break;
      bytes.resize(have + (have < 65536 ? 65536 : have / 2));
      bytes[have++] = static_cast<std::uint8_t>(next);
      have += std::fread(bytes.data() + have, 1, bytes.size() - have, f);
    }
  } catch (const std::bad_alloc&) {
    throw out_of_memory();
  }
  if (std::ferror(f)) throw stream_read_error();
  bytes.resize(have);
}

void InputFile::read_at(std::uint64_t offset, std::uint8_t* into, std::size_t size) {
  std::FILE* f = file_of(file_);
  if (_fseeki64(f, static_cast<long long>(offset), SEEK_SET) != 0 || std::fread(into, 1, size, f) != size)
    throw stream_read_error();
}

// ---------------------------------------------------------------------------
// Folders.

namespace {

bool set_delete_on_close(HANDLE h, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Deletes the temporaries in `folder` that no live writer holds open; false
// when the folder cannot be listed.
bool remove_stale_temporaries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  std::vector<fs::path> found;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    if (is_temporary_name(std::wstring_view(it->path().filename().native()))) found.push_back(it->path());
  for (const fs::path& path : found) {
    // A writer keeps its temporary open sharing nothing: only a stale one opens.
    const HANDLE h = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    BY_HANDLE_FILE_INFORMATION info{};
    constexpr DWORD kNotOurs =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
    // Deleted through the handle, so exactly the file found.
    if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & kNotOurs) == 0)
      set_delete_on_close(h, true);
    CloseHandle(h);
  }
  return true;
}

}  // namespace

Folder::~Folder() = default;

void Folder::hold() {
  std::lock_guard lock(mutex_);
  if (!cleared_) cleared_ = remove_stale_temporaries(fs_path(path_));
}

void Folder::flush(const std::string& subject) {
  // A folder is flushed through a handle that may write to it; a file
  // system that cannot flush one (FAT) keeps its entries with the files.
  const HANDLE h = CreateFileW(fs_path(path_).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const bool flushed = FlushFileBuffers(h) != 0;
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!flushed && error != ERROR_INVALID_FUNCTION && error != ERROR_ACCESS_DENIED)
    throw stream_write_error(subject, windows_reason(error));
}

// ---------------------------------------------------------------------------
// Writing.

namespace {

// Whether an existing file could be opened for writing, without touching
// it; when not, last_system_reason() tells why.
bool writable(const fs::path& path) {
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
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Gives the file open as `h` the name `target`, replacing what had it.
bool rename_open_file(HANDLE h, const fs::path& target) {
  const std::wstring& name = target.native();
  const std::size_t name_bytes = name.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, name.c_str(), name_bytes + sizeof(wchar_t));
  return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

// The temporary is opened with the right to delete it, sharing nothing, and
// marked to be deleted when its handle closes, which the system does however
// the program ends; the mark is taken off just before the file is renamed,
// through its handle, which it keeps until then.
struct AtomicFile::Impl {
  std::shared_ptr<Folder> folder;
  std::string name;
  fs::path temporary;  // empty when there is none to remove
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool delete_on_close = false;

  ~Impl() {
    if (handle != INVALID_HANDLE_VALUE) {
      if (!delete_on_close) set_delete_on_close(handle, true);
      CloseHandle(handle);
    }
    if (!temporary.empty()) DeleteFileW(temporary.c_str());
  }
};

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
  const fs::path target = fs_path(path_);
  impl_->folder = std::make_shared<Folder>(utf8_path(target.parent_path()));
  impl_->name = utf8_path(target.filename());
}

AtomicFile::AtomicFile(std::shared_ptr<Folder> folder, std::string name, std::string path)
    : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
  impl_->folder = std::move(folder);
  impl_->name = std::move(name);
}

AtomicFile::~AtomicFile() = default;

void AtomicFile::begin(std::optional<std::uint64_t>) {
  Impl& m = *impl_;
  const fs::path target = fs_path(path_);
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (fs::is_directory(status)) throw cannot_create_file(path_, folder_as_file_reason());
  if (fs::exists(status) && !writable(target)) throw cannot_create_file(path_, last_system_reason());

  const fs::path folder = target.parent_path();
  for (int attempt = 0;; ++attempt) {
    const fs::path temporary = folder / fs_path(temporary_name());
    const HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      m.handle = h;
      m.temporary = temporary;
      break;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == kTemporaryAttempts) {
      const Error failure = cannot_create_file(path_, windows_reason(error));
      if (!folder.empty() && !folder_exists(utf8_path(folder)))
        throw Error(failure, folder_gone(utf8_path(folder)));
      throw failure;
    }
  }
  // A file system that cannot do this leaves a temporary only when the
  // program is killed; the destructor removes it otherwise.
  m.delete_on_close = set_delete_on_close(m.handle, true);
}

void AtomicFile::append(std::span<const std::uint8_t> bytes) {
  Impl& m = *impl_;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(left, kLargestTransfer));
    const bool wrote = WriteFile(m.handle, p, n, &written, nullptr) != 0;
    // Nothing taken, and no error: no room.
    if (!wrote || written == 0)
      throw stream_write_error(path_, windows_reason(wrote ? ERROR_DISK_FULL : GetLastError()));
    p += written;
    left -= written;
  }
}

void AtomicFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  Impl& m = *impl_;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(left, kLargestTransfer));
    const bool wrote = WriteFile(m.handle, p, n, &written, &at) != 0;
    if (!wrote || written == 0)
      throw stream_write_error(path_, windows_reason(wrote ? ERROR_DISK_FULL : GetLastError()));
    p += written;
    offset += written;
    left -= written;
  }
}

void AtomicFile::finish() {}

void AtomicFile::commit() {
  Impl& m = *impl_;
  const bool flush = m.folder->flushes_writes();
  if (flush && !FlushFileBuffers(m.handle)) throw stream_write_error(path_, windows_reason(GetLastError()));
  if (m.delete_on_close && !set_delete_on_close(m.handle, false))
    throw cannot_create_file(path_, windows_reason(GetLastError()));
  m.delete_on_close = false;
  if (!rename_open_file(m.handle, fs_path(path_)))
    throw cannot_create_file(path_, windows_reason(GetLastError()));
  m.temporary.clear();
  CloseHandle(std::exchange(m.handle, INVALID_HANDLE_VALUE));
  if (flush) m.folder->put_in_place(path_);
}

bool create_folder(const std::string& path, std::string* reason) {
  if (CreateDirectoryW(fs_path(path).c_str(), nullptr)) return true;
  if (reason) *reason = windows_reason(GetLastError());
  return false;
}

}  // namespace ti
