#pragma once
// Where a path leads, however it is spelled (links, "." and "..", bind
// mounts; on Windows letter case, "/" against "\", short names): an
// existing file by its identity (device and inode; on Windows volume and
// file index), a name that does not exist yet by the identity of its
// nearest folder that does and the names below it. And what an existing
// name is, told without opening it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace cli {

struct FileKey {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  // The names below that file that do not exist yet (on Windows in upper
  // case, as the file system compares them).
  std::vector<std::filesystem::path::string_type> below;
  // A text that can name no file is a key of its own.
  std::string no_file;

  bool operator==(const FileKey& other) const {
    return std::tie(device, file, below, no_file) ==
           std::tie(other.device, other.file, other.below, other.no_file);
  }
  bool operator<(const FileKey& other) const {
    return std::tie(device, file, below, no_file) <
           std::tie(other.device, other.file, other.below, other.no_file);
  }
};

// Never throws for the path: a text that can name no file, or a path the
// system cannot follow, gives a key that no other path has.
FileKey file_key(const std::string& path);
// Standard input's, when it is a file (a list given as "< list.txt").
std::optional<FileKey> standard_input_key();

// What a name is, as lstat() tells it, never opened; a link is told by
// what it leads to (and one that leads nowhere is nothing).
struct FileKind {
  enum Kind { Nothing, File, Folder, Fifo, CharacterDevice, BlockDevice, Socket, Device, Other };
  Kind kind = Nothing;
  bool through_link = false;
};
FileKind file_kind(const std::string& path);
// "a FIFO", "a character device", ..., "a link to a socket".
std::string kind_text(const FileKind& kind);

}  // namespace cli
