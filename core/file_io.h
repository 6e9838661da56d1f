#pragma once
// Whole-file reads and atomic writes; every failure is an Error with the
// message the user sees.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ti {

// Reads the whole file into `bytes` (resized to fit; its capacity is reused)
// and closes it before returning. A folder is a file that cannot be opened.
void read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes);

// A file written beside its target and then renamed over it: whatever had
// the target's name stays as it was until commit(), and a file that is never
// committed leaves nothing behind.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Writes the pieces, in order, into the temporary file and closes it.
  void write(std::span<const std::span<const std::uint8_t>> pieces);
  // Puts the written file in the target's place.
  void commit();

 private:
  std::string path_;
  std::string temporary_;  // empty when there is none to remove
};

// Writes the pieces, in order, as the file at `path`. The bytes go to a
// temporary file in the same folder that is then renamed over the target, so
// a write that fails leaves whatever had that name as it was and no
// temporary behind.
void write_file_atomically(const std::string& path,
                           std::span<const std::span<const std::uint8_t>> pieces);
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes);

// True only for an existing folder (not a file, not nothing).
bool folder_exists(const std::string& path);
// Makes one folder; the outcome is for the caller to ignore.
bool create_folder(const std::string& path);

}  // namespace ti
