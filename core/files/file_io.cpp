#include "core/files/file_io.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "core/files/file_io_detail.h"
#include "core/files/paths.h"

// What both platforms share; each platform's own
// half is in file_io_posix.cpp or file_io_windows.cpp.
namespace ti {
namespace {

std::atomic<bool> unnamed_temporaries{true};

}  // namespace

bool use_unnamed_temporaries(bool use) { return unnamed_temporaries.exchange(use); }

namespace detail {

bool unnamed_temporaries_wanted() { return unnamed_temporaries; }

std::string temporary_name() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  char name[32];
  const unsigned n = counter++;
  // 12 hexadecimal digits: a random start, then a count that moves on at
  // every try, so that a name taken by another run is soon passed.
  std::snprintf(name, sizeof name, "%s%08x%04x%s", kTemporaryPrefix, seed + (n >> 16), n & 0xFFFFu,
                kTemporarySuffix);
  return name;
}

}  // namespace detail

InputFile::~InputFile() { close(); }

Folder::Folder(std::string path) : path_(std::move(path)) {}

Folder::Folder(std::shared_ptr<Folder> parent, std::string name, std::string path)
    : path_(std::move(path)), parent_(std::move(parent)), name_(std::move(name)) {}

void Folder::put_in_place(const std::string& subject) {
  if (folder_later_)
    put_in_place_ = true;
  else
    flush(subject);
}

void Folder::flush_put_in_place() {
  if (put_in_place_.exchange(false)) flush(path_);
}

void AtomicFile::write(std::span<const std::span<const std::uint8_t>> pieces) {
  std::uint64_t size = 0;
  for (const auto& piece : pieces) size += piece.size();
  begin(size);
  for (const auto& piece : pieces) append(piece);
  finish();
}

void write_file_atomically(const std::string& path, std::span<const std::span<const std::uint8_t>> pieces) {
  AtomicFile file(path);
  file.write(pieces);
  file.commit();
}

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> pieces[] = {bytes};
  write_file_atomically(path, pieces);
}

bool folder_exists(const std::string& path) {
  if (!can_be_path(path)) return false;
  std::error_code ec;
  return std::filesystem::is_directory(fs_path(path), ec);
}

}  // namespace ti
