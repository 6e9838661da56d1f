#pragma once
// Reading files whole or in parts, and atomic writes; every failure is an
// Error with the message the user sees.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ti {

// A file open for reading while others may still read it but not write it.
// A folder is a file that cannot be opened.
// How a name is opened for reading. Opening some devices is enough to set
// them going, so a name is looked at first and only a file (or a folder,
// which then fails as one) is opened. A file opened moments ago as a file is
// opened again without that look; it is still refused when it is no longer
// a file.
enum class Opening { Listed, Again };

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  void open(const std::string& path, Opening opening = Opening::Listed);
  void close();
  bool is_open() const;
  // The size the system gives, 0 when it gives none.
  std::uint64_t size() const { return size_; }
  // Reads the file from its start to its end, however long it turns out.
  void read_to_end(std::vector<std::uint8_t>& bytes);
  // Reads `size` bytes from `offset`; "Stream read error" when the file
  // holds fewer.
  void read_at(std::uint64_t offset, std::uint8_t* into, std::size_t size);

 private:
  std::string path_;
  std::uint64_t size_ = 0;
#ifdef _WIN32
  void* file_ = nullptr;  // a FILE*
#else
  int fd_ = -1;
#endif
};

// A folder that files are written into. Where the system allows, it is held
// open from its first use, so that every file of a run lands in it even when
// it is moved meanwhile, and a file's temporary can always be found again.
// A folder held for writing is first rid of the temporaries that runs
// killed while writing there left behind.
class Folder {
 public:
  explicit Folder(std::string path);
  // The folder `name` inside `parent`, found through the parent's handle;
  // `path` is what the messages call it.
  Folder(std::shared_ptr<Folder> parent, std::string name, std::string path);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }
  // Takes hold of the folder for writing now where it can (a later use
  // tries again), and removes the temporaries in it that no live writer
  // holds, once, as soon as it has it.
  void hold();

  // With `on`, every file put in place here is flushed to the disk before
  // it has its name, and the folder (its entries) once it has: at once, or
  // with `folder_later` at flush_put_in_place(), which spares a flush for
  // each file of many. Either way both are on the disk when the job says it
  // is done: for removable media.
  void flush_writes(bool on, bool folder_later = false) {
    flush_writes_ = on;
    folder_later_ = folder_later;
  }
  bool flushes_writes() const { return flush_writes_; }
  // A file about `subject` was put in place: the folder flushed now, or
  // left for flush_put_in_place().
  void put_in_place(const std::string& subject);
  // Flushes the folder if files were put in place since the last time.
  void flush_put_in_place();
  // Flushes the folder's entries to the disk; when that fails, throws
  // "Stream write error" about `subject`, with the system's reason.
  void flush(const std::string& subject);

#ifndef _WIN32
  // The folder's descriptor, opened on first use; -1 with errno set when it
  // cannot be opened (it is tried again next time).
  int descriptor();
  // Whether unnamed files can be made in it; cleared at the first refusal.
  std::atomic<bool> unnamed_files{true};
#endif

 private:
  std::string path_;
  std::shared_ptr<Folder> parent_;
  std::string name_;
  std::mutex mutex_;
  bool cleared_ = false;  // of stale temporaries
  std::atomic<bool> flush_writes_{false};
  std::atomic<bool> folder_later_{false};
  std::atomic<bool> put_in_place_{false};  // since the last flush
#ifndef _WIN32
  bool for_writing_ = false;
  int fd_ = -1;
  int open_descriptor();
#endif
};

// A file written beside its target and then put in its place: whatever had
// the target's name stays as it was until commit(), and a file that is never
// committed leaves nothing behind. On Linux the file has no name until it is
// complete; elsewhere, or where the file system cannot make unnamed files, a
// short temporary name; on Windows that file deletes itself should the
// program end before commit(). Whenever the temporary has a name, its writer
// holds it (a lock on Linux, a handle that shares nothing on Windows), so
// that another run's Folder::hold() leaves it alone. A target that already
// holds exactly the bytes written is left in place, its time stamp renewed.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  // `name` inside `folder`; `path` is what the messages call it.
  AtomicFile(std::shared_ptr<Folder> folder, std::string name, std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Writes the pieces, in order, as the whole file.
  void write(std::span<const std::span<const std::uint8_t>> pieces);

  // The same in steps: begin() checks the target and makes the temporary
  // ("Cannot create file"), append() adds bytes ("Stream write error"),
  // finish() ends the writing. `size` is the file's final size when known.
  void begin(std::optional<std::uint64_t> size = std::nullopt);
  void append(std::span<const std::uint8_t> bytes);
  void finish();
  // Instead of append(): writes `bytes` at `offset` of the file, the parts
  // in any order, from several threads at once ("Stream write error").
  // Compared with the target as append() is, parts that cover the file
  // once each.
  void write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);

  // Puts the written file in the target's place.
  void commit();

  const std::string& path() const { return path_; }

  struct Impl;

 private:
  std::string path_;
  std::unique_ptr<Impl> impl_;
};

// Writes the pieces, in order, as the file at `path`. The bytes go to a
// temporary file in the same folder that is then renamed over the target, so
// a write that fails leaves whatever had that name as it was and no
// temporary behind.
void write_file_atomically(const std::string& path, std::span<const std::span<const std::uint8_t>> pieces);
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes);

// True only for an existing folder (not a file, not nothing).
bool folder_exists(const std::string& path);
// Makes one folder; the outcome is for the caller to ignore, or to tell:
// when it fails, `reason` gets the system's reason.
bool create_folder(const std::string& path, std::string* reason = nullptr);

// For the tests: whether unnamed temporaries are tried at all (on Linux;
// elsewhere there are none). Named temporaries are what the file systems
// without them get. Returns the choice it replaces.
bool use_unnamed_temporaries(bool use);

}  // namespace ti
