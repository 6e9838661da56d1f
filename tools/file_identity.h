#pragma once
// Whether two paths name one file, however they are spelled: the same file
// (device and inode; on Windows volume and file index) when it exists, the
// same path once resolved (links followed, "." and ".." taken away; on
// Windows without regard to case or to "/" against "\") when it does not.
#include <cstdint>
#include <filesystem>
#include <string>

namespace cli {

class FileIdentity {
 public:
  explicit FileIdentity(const std::string& path);

  // Whether `path` names this file.
  bool same_as(const std::string& path) const;

 private:
  bool exists_ = false;
  std::uint64_t device_ = 0;
  std::uint64_t file_ = 0;
  std::filesystem::path resolved_;  // when it does not exist
};

}  // namespace cli
