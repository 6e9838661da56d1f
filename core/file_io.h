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
