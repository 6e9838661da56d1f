#include "core/files/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/file_io_detail.h"
#include "core/files/paths.h"
#include "core/messages.h"

// file_io on POSIX systems: descriptors, O_TMPFILE where the folder takes it,
// flock on every temporary, renameat.
namespace ti {

namespace fs = std::filesystem;
using namespace detail;  // the halves' shared names

// ---------------------------------------------------------------------------
// Reading.

void InputFile::open(const std::string& path, Opening opening) {
  close();
  path_ = path;
  if (!can_be_path(path)) throw cannot_open_file(path, invalid_name_reason());
  const fs::path p = fs_path(path);
  // A named pipe would wait for a writer and a device might never end: only
  // files (and folders, which fail as folders do) are opened.
  if (opening == Opening::Listed) {
    std::error_code status_ec;
    const fs::file_status status = fs::status(p, status_ec);
    if (!status_ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status))
      throw cannot_open_file(path, system_reason(EOPNOTSUPP));
  }
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw cannot_open_file(path, system_reason(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EOPNOTSUPP;
    ::close(fd);
    throw cannot_open_file(path, system_reason(error));
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
}

void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool InputFile::is_open() const { return fd_ >= 0; }

void InputFile::read_to_end(std::vector<std::uint8_t>& bytes) {
  std::size_t have = 0;
  try {
    bytes.resize(size_);
    for (;;) {
      if (have == bytes.size()) {
        // Full: the size is a hint, so read on until the end, however long
        // the file turns out.
        std::uint8_t probe[4096];
        const ssize_t n = ::read(fd_, probe, sizeof probe);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw stream_read_error();
        if (n == 0) break;
        bytes.resize(have +
                     std::max<std::size_t>(have < 65536 ? 65536 : have / 2, static_cast<std::size_t>(n)));
        std::memcpy(bytes.data() + have, probe, static_cast<std::size_t>(n));
        have += static_cast<std::size_t>(n);
        continue;
      }
      const ssize_t n = ::read(fd_, bytes.data() + have, bytes.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw stream_read_error();
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    throw out_of_memory();
  }
  bytes.resize(have);
}

void InputFile::read_at(std::uint64_t offset, std::uint8_t* into, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::pread(fd_, into, std::min(size, kLargestTransfer), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw stream_read_error();  // an error, or the file ends early
    into += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
}

// ---------------------------------------------------------------------------
// Folders.

namespace {

// Whether `name` in `dir` is the file open as `fd`.
bool names_file(int dir, const char* name, int fd) {
  struct stat named {};
  struct stat held {};
  return fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// A temporary's writer locks it before it has a name and keeps the lock
// until the name is gone, so a lock that can be taken is on a temporary
// that its writer left. Where the file system has no locks, none is ever
// taken for stale.
void lock_temporary(int fd) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void remove_stale_temporaries(int dir) {
  const int list = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list < 0) return;
  DIR* entries = fdopendir(list);
  if (!entries) {
    ::close(list);
    return;
  }
  std::vector<std::string> found;
  while (const dirent* e = readdir(entries))
    if (is_temporary_name(std::string_view(e->d_name))) found.emplace_back(e->d_name);
  closedir(entries);
  for (const std::string& name : found) {
    struct stat st {};
    // Only files are opened: a device might do something on being opened.
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    // Held, the name stays this file: only a lock holder or a writer that
    // waits for the lock would remove or rename it.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && names_file(dir, name.c_str(), fd))
      unlinkat(dir, name.c_str(), 0);
    ::close(fd);
  }
}

}  // namespace

void Folder::hold() {
  std::lock_guard lock(mutex_);
  for_writing_ = true;
  open_descriptor();
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

void Folder::flush(const std::string& subject) {
  const int dir = descriptor();
  // A handle to find things by cannot be flushed: the folder opened to read.
  const int fd = dir < 0 ? -1 : openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool flushed = fd >= 0 && fsync(fd) == 0;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!flushed) throw stream_write_error(subject, system_reason(error));
}

int Folder::descriptor() {
  std::lock_guard lock(mutex_);
  return open_descriptor();
}

int Folder::open_descriptor() {
  if (fd_ < 0) {
    // O_PATH: a handle to find things by, which needs no right to read the folder.
    int fd = -1;
    if (parent_) {
      const int parent = parent_->descriptor();
      if (parent < 0) return -1;
      fd = openat(parent, name_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
      fd = ::open(fs_path(path_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return -1;
    fd_ = fd;
  }
  if (for_writing_ && !cleared_) {
    cleared_ = true;
    remove_stale_temporaries(fd_);
  }
  return fd_;
}

// ---------------------------------------------------------------------------
// Writing.

namespace {

// Writes every byte; false with errno set when the system refused some.
bool write_all(int fd, const std::uint8_t* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, std::min(size, kLargestTransfer));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;  // nothing taken, and no reason given: no room
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the folder open as `dir` has been removed since it was opened.
bool removed(int dir) {
  struct stat st {};
  return fstat(dir, &st) == 0 && st.st_nlink == 0;
}

bool write_all_at(int fd, const std::uint8_t* p, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, std::min(size, kLargestTransfer), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to `size` bytes at `offset`: fewer only at the end of the file,
// -1 on an error.
ssize_t read_up_to(int fd, std::uint8_t* into, std::size_t size, std::uint64_t offset) {
  std::size_t have = 0;
  while (have < size) {
    const ssize_t n = ::pread(fd, into + have, size - have, static_cast<off_t>(offset + have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(have);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Unnamed files are given their name through their entry in /proc.
bool proc_links_available() {
  static const bool available = access("/proc/self/fd", X_OK) == 0;
  return available;
}

}  // namespace

// The temporary is an unnamed file in the target's folder (O_TMPFILE),
// linked under the target's name when it is complete: a crash at any moment
// leaves no trace of it. Replacing an existing target needs a name to rename
// from, taken for that instant only. Where the folder cannot hold unnamed
// files, a short-named temporary is written instead. Either way the file is
// locked from before it has a name, so that no other run takes it for one
// that a killed run left.
//
// A target that is a plain file of the final size is read alongside the
// writing. When it turns out to hold the very bytes written, it is left in
// place, its time stamp renewed, and the temporary is dropped: the writing
// itself happens all the same (a full disk fails it as ever), but the file
// system is spared putting a new file in place of an old one, which on ext4
// flushes the new file and frees the old one's blocks (a discard each, where
// the disk is mounted so) and makes writing the same results again into a
// folder that holds them many times slower than into an empty one.
struct AtomicFile::Impl {
  std::shared_ptr<Folder> folder;
  std::string name;
  int dir = -1;  // the folder's descriptor, which it owns
  int fd = -1;   // the temporary
  bool unnamed = false;
  std::string temporary;  // the named temporary, empty when there is none to remove
  bool target_exists = false;
  // Comparing with the target.
  int target_fd = -1;
  struct stat target_stat {};
  bool comparing = false;
  bool unchanged = false;
  std::uint64_t compared = 0;  // bytes found alike
  std::vector<std::uint8_t> scratch;
  // Written in parts by write_at: the ranges found alike, [from, to), kept
  // under the lock of the threads that write them.
  bool in_parts = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> alike;
  std::mutex parts;

  ~Impl() {
    // The name goes while the lock still covers it.
    if (!temporary.empty()) unlinkat(dir, temporary.c_str(), 0);
    if (fd >= 0) ::close(fd);
    stop_comparing();
  }

  void stop_comparing() {
    comparing = false;
    if (target_fd >= 0) ::close(target_fd);
    target_fd = -1;
    std::vector<std::uint8_t>().swap(scratch);  // assigning {} would keep its memory
  }

  void compare(const std::uint8_t* p, std::size_t size) {
    while (comparing && size > 0) {
      const std::size_t n = std::min(size, kCompareChunk);
      scratch.resize(std::max(scratch.size(), n));
      if (read_up_to(target_fd, scratch.data(), n, compared) != static_cast<ssize_t>(n) ||
          std::memcmp(scratch.data(), p, n) != 0) {
        stop_comparing();
        return;
      }
      compared += n;
      p += n;
      size -= n;
    }
  }

  // Why the file cannot be made, the system having refused with `error`:
  // that reason, or that the folder is gone when it was removed during the
  // run (the system then answers anything, EPERM for an unnamed file).
  [[noreturn]] void cannot_create(const std::string& path, int error) const {
    if (dir >= 0 && removed(dir))
      throw Error(cannot_create_file(path, system_reason(ENOENT)), folder_gone(folder->path()));
    throw cannot_create_file(path, system_reason(error));
  }

  // A part compared with the target where it lands.
  void compare_at(std::uint64_t offset, const std::uint8_t* p, std::size_t size) {
    std::lock_guard lock(parts);
    in_parts = true;
    for (std::size_t done = 0; comparing && done < size;) {
      const std::size_t n = std::min(size - done, kCompareChunk);
      scratch.resize(std::max(scratch.size(), n));
      if (read_up_to(target_fd, scratch.data(), n, offset + done) != static_cast<ssize_t>(n) ||
          std::memcmp(scratch.data(), p + done, n) != 0) {
        stop_comparing();
        return;
      }
      done += n;
    }
    if (comparing) alike.emplace_back(offset, offset + size);
  }

  // Whether the bytes found alike are the `size` bytes of the target, each once.
  bool alike_to(std::uint64_t size) {
    if (!in_parts) return size == compared;
    std::sort(alike.begin(), alike.end());
    std::uint64_t end = 0;
    for (const auto& [from, to] : alike) {
      if (from != end) return false;
      end = to;
    }
    return end == size;
  }

  // Gives the unnamed temporary the name `as` in the folder.
  bool link_as(const char* as) const {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc, dir, as, AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    const int error = errno;
    // Without /proc, a process allowed to may link it directly.
    if (linkat(fd, "", dir, as, AT_EMPTY_PATH) == 0) return true;
    errno = error;
    return false;
  }
};

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
  const fs::path target = fs_path(path_);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  impl_->folder = std::make_shared<Folder>(utf8_path(folder));
  impl_->name = target.has_filename() ? target.filename().native() : std::string(".");
}

AtomicFile::AtomicFile(std::shared_ptr<Folder> folder, std::string name, std::string path)
    : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
  impl_->folder = std::move(folder);
  impl_->name = std::move(name);
}

AtomicFile::~AtomicFile() = default;

void AtomicFile::begin(std::optional<std::uint64_t> size) {
  Impl& m = *impl_;
  m.dir = m.folder->descriptor();
  if (m.dir < 0) throw cannot_create_file(path_, system_reason(errno));
  const char* name = m.name.c_str();

  struct stat st {};
  if (fstatat(m.dir, name, &st, 0) == 0) {
    if (S_ISDIR(st.st_mode)) throw cannot_create_file(path_, folder_as_file_reason());
    // Whether it could be opened for writing, asked without opening it: a
    // device or a FIFO might do something on being opened.
    if (faccessat(m.dir, name, W_OK, AT_EACCESS) != 0) m.cannot_create(path_, errno);
    m.target_exists = true;
  } else if (errno != ENOENT) {
    m.cannot_create(path_, errno);
  }

  if (m.target_exists && size && fstatat(m.dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) == *size) {
    m.target_fd = openat(m.dir, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    m.comparing =
        m.target_fd >= 0 && fstat(m.target_fd, &m.target_stat) == 0 && S_ISREG(m.target_stat.st_mode);
    if (!m.comparing) m.stop_comparing();
  }

  if (unnamed_temporaries_wanted() && m.folder->unnamed_files && proc_links_available()) {
    m.fd = openat(m.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (m.fd >= 0) {
      m.unnamed = true;
      lock_temporary(m.fd);  // before it can have a name
      return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) m.cannot_create(path_, errno);
    m.folder->unnamed_files = false;
  }
  for (int attempt = 0;; ++attempt) {
    std::string temporary = temporary_name();
    const int fd = openat(m.dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Between its making and its locking, another run may take the file
      // for a stale one and remove it: then it is made again.
      lock_temporary(fd);
      if (names_file(m.dir, temporary.c_str(), fd)) {
        m.fd = fd;
        m.temporary = std::move(temporary);
        return;
      }
      ::close(fd);
      errno = EEXIST;
    }
    if (errno != EEXIST || attempt == kTemporaryAttempts) m.cannot_create(path_, errno);
  }
}

void AtomicFile::append(std::span<const std::uint8_t> bytes) {
  Impl& m = *impl_;
  m.compare(bytes.data(), bytes.size());
  if (!write_all(m.fd, bytes.data(), bytes.size())) throw stream_write_error(path_, system_reason(errno));
}

void AtomicFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  Impl& m = *impl_;
  m.compare_at(offset, bytes.data(), bytes.size());
  if (!write_all_at(m.fd, bytes.data(), bytes.size(), offset))
    throw stream_write_error(path_, system_reason(errno));
}

void AtomicFile::finish() {
  Impl& m = *impl_;
  if (m.comparing) {
    struct stat now {};
    m.unchanged = fstat(m.target_fd, &now) == 0 && m.alike_to(static_cast<std::uint64_t>(now.st_size));
    std::vector<std::uint8_t>().swap(m.scratch);
    if (!m.unchanged) m.stop_comparing();
  }
  if (!m.unnamed) {
    // The descriptor keeps the lock until the rename; closing a copy of it
    // reports a failed write as closing it would.
    const int copy = dup(m.fd);
    if (copy < 0 || ::close(copy) != 0) throw stream_write_error(path_, system_reason(errno));
  }
}

void AtomicFile::commit() {
  Impl& m = *impl_;
  const char* name = m.name.c_str();
  const bool flush = m.folder->flushes_writes();
  if (m.unchanged) {
    struct stat now {};
    // Unless something else wrote there meanwhile (an earlier file of the
    // same run by the same name), the target already is the file.
    if (fstatat(m.dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, m.target_stat) &&
        futimens(m.target_fd, nullptr) == 0) {
      if (flush && fsync(m.target_fd) != 0) throw stream_write_error(path_, system_reason(errno));
      m.stop_comparing();
      return;
    }
    m.stop_comparing();
  }
  if (flush && fsync(m.fd) != 0) throw stream_write_error(path_, system_reason(errno));
  if (m.unnamed) {
    // A new name is taken at once; an existing one is replaced by a rename.
    if (!m.target_exists) {
      if (m.link_as(name)) {
        ::close(std::exchange(m.fd, -1));
        if (flush) m.folder->put_in_place(path_);
        return;
      }
      if (errno != EEXIST) m.cannot_create(path_, errno);
    }
    for (int attempt = 0;; ++attempt) {
      std::string temporary = temporary_name();
      if (m.link_as(temporary.c_str())) {
        m.temporary = std::move(temporary);
        break;
      }
      if (errno != EEXIST || attempt == kTemporaryAttempts) m.cannot_create(path_, errno);
    }
  }
  if (renameat(m.dir, m.temporary.c_str(), m.dir, name) != 0) m.cannot_create(path_, errno);
  m.temporary.clear();
  if (m.fd >= 0) ::close(std::exchange(m.fd, -1));
  if (flush) m.folder->put_in_place(path_);
}

bool create_folder(const std::string& path, std::string* reason) {
  if (mkdir(fs_path(path).c_str(), 0777) == 0) return true;
  if (reason) *reason = system_reason(errno);
  return false;
}

}  // namespace ti
