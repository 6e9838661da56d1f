#pragma once
// The 16-bit 5-6-5 drawing surface of a quadrant image, held as the complete
// BMP file it is written as (header first, then the rows from the bottom up),
// or a band of its rows at a time, held as that file holds them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/bmp/bmp_format.h"
#include "core/bmp/picture_file.h"

namespace ti {

// Rows of 5-6-5 pixels as a BMP file stores them, the bottom row first,
// `stride` pixels from one row to the next: a whole image, or a band of one.
struct Rows565 {
  std::uint16_t* bottom = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::size_t stride = 0;
  std::uint16_t* row_from_bottom(std::int32_t y) const {
    return bottom + static_cast<std::size_t>(y) * stride;
  }
};

// The file header, the 40-byte header and the 5-6-5 masks of a 16-bit image
// of `width` x `height`, rows from the bottom up.
std::vector<std::uint8_t> image16_headers(std::int32_t width, std::int32_t height);

class Image16 {
 public:
  // The file header, the 40-byte header and the masks.
  static constexpr std::size_t kHeaderSize = bmp::kFileHeaderSize + bmp::kInfoHeaderSize + bmp::kMasksSize;
  // The most written at once: the system caches a write in blocks as large
  // as the write, up to 2 MiB, and smaller ones come from memory still at
  // hand where large ones, on a virtual machine, often come back from its host.
  static constexpr std::size_t kWritePiece = 256u << 10;

  // A blank image, every pixel 0xFFFF; throws "Out of system resources" when
  // the memory cannot be had.
  Image16(std::int32_t width, std::int32_t height);

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }

  // Pixel (x, y), y counted from the top as drawing places it.
  std::uint16_t pixel(std::int32_t x, std::int32_t y) const;
  // Row y counted from the bottom: the order the file stores.
  std::uint16_t* row_from_bottom(std::int32_t y);
  Rows565 rows();

  // The whole BMP file: header and pixel data.
  std::span<const std::uint8_t> file_bytes() const;

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::size_t stride_;  // bytes a row, a multiple of 4
  std::size_t size_;
  std::unique_ptr<std::uint16_t[]> words_;  // the file, as 16-bit words
  std::uint8_t* bytes() const { return reinterpret_cast<std::uint8_t*>(words_.get()); }
};

// A band of an image: its rows from `top()` (counted from the image's top)
// down, held as the image's file holds them, the bottom row first, so that
// they are written at their place in that file in one piece. Its memory is
// made once, for the tallest band, and used again from band to band.
class ImageBand {
 public:
  // Throws "Out of system resources" when the memory cannot be had.
  ImageBand(std::int32_t width, std::int32_t most_rows);

  // The band is now rows `top` to `top + height - 1` (at most most_rows),
  // its pixels as the last band left them.
  void place(std::int32_t top, std::int32_t height);
  std::int32_t width() const { return width_; }
  std::int32_t top() const { return top_; }
  std::int32_t height() const { return height_; }

  // Drawing into the band: a picture at (x, y) of the image goes to
  // (x, y - top()) of these rows.
  Rows565 rows();
  // Row y of the image, y from the image's top, inside the band.
  const std::uint16_t* row(std::int32_t y) const;
  std::uint16_t pixel(std::int32_t x, std::int32_t y) const { return row(y)[x]; }
  // Makes columns [left, right) of image rows [first, last) white.
  void fill_white(std::int32_t first, std::int32_t last, std::int32_t left, std::int32_t right);

  // The band's bytes, and where they lie in the file of an image of
  // `image_height` rows (image16_headers first).
  std::span<const std::uint8_t> bytes() const;
  std::uint64_t file_offset(std::int32_t image_height) const;

 private:
  std::int32_t width_;
  std::int32_t most_rows_;
  std::size_t stride_;  // pixels a row: the file's rows, a multiple of 4 bytes
  std::int32_t top_ = 0;
  std::int32_t height_ = 0;
  std::unique_ptr<std::uint16_t[]> pixels_;
};

// A picture as drawing reads it: its size, how its pixels are packed, and
// its rows as PictureFile::visit_rows gives them.
struct PictureRows {
  bool has_picture = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bit_count = 0;
  std::array<std::uint32_t, 3> masks{};  // as PictureLayout has them
  std::span<const ColourEntry> palette;
  std::function<void(std::int64_t top, std::int64_t count, std::int32_t first, std::int32_t columns,
                     const PictureFile::RowVisitor& row)>
      visit;
};

// Draws the picture with its top-left corner at (x, y) of the image (y from
// the top), one pixel to one, opaque, clipped to the image. Positions far
// outside the image draw nothing, and so does no picture. Rows and columns
// that fall outside the image are not visited at all.
void draw(Rows565 image, const PictureRows& picture, std::int64_t x, std::int64_t y);
void draw(Image16& image, const PictureRows& picture, std::int64_t x, std::int64_t y);

// The same for a picture read from its file as it is drawn, a few rows at a
// time.
void draw(Rows565 image, PictureFile& picture, std::int64_t x, std::int64_t y);
void draw(Image16& image, PictureFile& picture, std::int64_t x, std::int64_t y);

}  // namespace ti
