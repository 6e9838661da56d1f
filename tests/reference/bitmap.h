#pragma once
// The reference the tests, the fuzzers and the benchmarks hold the programs'
// PictureFile to: a picture loaded from its BMP file whole, decoded at once
// (RLE streams by a decoder of its own), at its own size and bit depth, with
// everything needed to draw it and to write it back. Its headers are read by
// the core's own reader. None of this is in the programs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bmp/image16.h"
#include "core/bmp/picture_file.h"

namespace ti {

class AtomicFile;

class Bitmap {
 public:
  Bitmap() = default;
  // The rows point into the bitmap's own buffers, which a move keeps and a
  // copy would not. A bitmap moved from is only to be assigned or dropped.
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  Bitmap(Bitmap&&) noexcept = default;
  Bitmap& operator=(Bitmap&&) noexcept = default;

  // No picture: a fresh bitmap, or one loaded from a zero-length file.
  bool empty() const { return empty_; }

  std::int32_t width() const { return layout_.width; }
  std::int32_t height() const { return layout_.height; }
  std::uint16_t bit_count() const { return layout_.bit_count; }
  Compression compression() const { return layout_.compression; }
  HeaderKind header_kind() const { return layout_.header_kind; }
  const std::vector<ColourEntry>& colour_table() const { return colour_table_; }
  const std::array<std::uint32_t, 3>& masks() const { return layout_.masks; }
  std::int32_t x_pixels_per_metre() const { return layout_.x_pixels_per_metre; }
  std::int32_t y_pixels_per_metre() const { return layout_.y_pixels_per_metre; }
  std::uint32_t colours_important() const { return layout_.colours_important; }
  const PictureLayout& layout() const { return layout_; }

  bool is_rle() const { return layout_.is_rle(); }
  // The file's complete bytes; what an RLE picture is written back as.
  const std::vector<std::uint8_t>& file_bytes() const { return file_; }

  // Bytes in one row of pixels, padded to a multiple of 4.
  std::size_t row_stride() const { return static_cast<std::size_t>(layout_.stride); }
  // Row y of the picture counted from the bottom (y = 0 is the bottom row).
  const std::uint8_t* row_from_bottom(std::int32_t y) const {
    const std::int64_t stored = layout_.top_down ? layout_.height - 1 - y : y;
    return pixels_ + static_cast<std::size_t>(stored) * row_stride();
  }

  void clear();

  // Replaces the whole content by the picture in `bytes`, which the bitmap
  // takes over. On failure the bitmap is left empty.
  DecodeStatus decode(std::vector<std::uint8_t>&& bytes);

  // The file's bytes are read into the bitmap's own buffer, whose capacity is
  // reused from one load to the next.
  // The bitmap is left empty.
  std::vector<std::uint8_t> take_buffer() {
    std::vector<std::uint8_t> buffer = std::move(file_);
    clear();
    return buffer;
  }

 private:
  friend class BmpDecoder;

  bool empty_ = true;
  PictureLayout layout_;
  std::vector<ColourEntry> colour_table_;
  std::vector<std::uint8_t> file_;        // the complete file
  std::vector<std::uint8_t> decoded_;     // RLE pictures, decoded bottom row first
  const std::uint8_t* pixels_ = nullptr;  // into file_ or decoded_
};

// Reads the whole file into `bytes` (resized to fit; its capacity is reused)
// and closes it before returning. A folder is a file that cannot be opened.
void read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes);

// Loads the file at `path` into `bitmap`, replacing its content; throws
// Error with the user's message on failure, as PictureFile::open does.
void load_bitmap(const std::string& path, Bitmap& bitmap);

// What saving writes for a loaded picture: its RLE bytes unchanged, nothing
// for an empty picture, a core-header file for a core-header source, and a
// 40-byte-header file at the picture's own depth for anything else.
std::vector<std::uint8_t> encode_bitmap(const Bitmap& bitmap);

// Writes encode_bitmap's bytes to `path` atomically.
void save_bitmap(const Bitmap& bitmap, const std::string& path);

// Writes encode_bitmap's bytes into `file`, to be committed by the caller.
void write_bitmap(const Bitmap& bitmap, AtomicFile& file);

// The loaded picture drawn as the core draws any picture.
void draw(Image16& image, const Bitmap& picture, std::int64_t x, std::int64_t y);

// Writes the image's file atomically.
void save_image(const Image16& image, const std::string& path);

// Opens `picture` over `bytes` in memory: read whole as a short file is, or
// with `piecewise` a piece at a time as a long one is.
DecodeStatus open_bytes(PictureFile& picture, std::vector<std::uint8_t> bytes, bool piecewise = false);

}  // namespace ti
