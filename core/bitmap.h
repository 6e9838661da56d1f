#pragma once
// A picture loaded from a BMP file, at its own size and bit depth, with
// everything needed to draw it and to write it back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ti {

enum class HeaderKind : std::uint32_t {
  Core = 12,   // OS/2 core header: 16-bit sizes, 3-byte colour-table entries
  Info = 40,
  V4 = 108,
  V5 = 124,
};

enum class Compression : std::uint32_t {
  Rgb = 0,
  Rle8 = 1,
  Rle4 = 2,
  BitFields = 3,
};

struct ColourEntry {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  std::uint8_t reserved = 0;
};

// Why a decode failed; the message is made by the caller.
enum class DecodeStatus {
  Ok,
  ShortRead,   // "Stream read error"
  NotValid,    // "Bitmap image is not valid"
  TooLarge,    // "System Error.  Code: ..." (cannot be built in memory)
};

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

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  std::uint16_t bit_count() const { return bit_count_; }
  Compression compression() const { return compression_; }
  HeaderKind header_kind() const { return header_kind_; }
  const std::vector<ColourEntry>& colour_table() const { return colour_table_; }
  // Red, green, blue masks of a bit-field picture, the implied ones otherwise
  // (5-5-5 for 16 bits, 8-8-8 for 24 and 32 bits; zero for palette pictures).
  const std::array<std::uint32_t, 3>& masks() const { return masks_; }
  std::int32_t x_pixels_per_metre() const { return x_pixels_per_metre_; }
  std::int32_t y_pixels_per_metre() const { return y_pixels_per_metre_; }
  std::uint32_t colours_used() const { return colours_used_; }
  std::uint32_t colours_important() const { return colours_important_; }

  bool is_rle() const {
    return compression_ == Compression::Rle8 || compression_ == Compression::Rle4;
  }
  // The file's complete bytes; what an RLE picture is written back as.
  const std::vector<std::uint8_t>& file_bytes() const { return file_; }

  // Bytes in one row of pixels, padded to a multiple of 4.
  std::size_t row_stride() const { return stride_; }
  // Row y of the picture counted from the bottom (y = 0 is the bottom row).
  const std::uint8_t* row_from_bottom(std::int32_t y) const {
    const std::int64_t stored = top_down_ ? height_ - 1 - y : y;
    return pixels_ + static_cast<std::size_t>(stored) * stride_;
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
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::uint16_t bit_count_ = 0;
  Compression compression_ = Compression::Rgb;
  HeaderKind header_kind_ = HeaderKind::Info;
  std::vector<ColourEntry> colour_table_;
  std::array<std::uint32_t, 3> masks_{};
  std::int32_t x_pixels_per_metre_ = 0;
  std::int32_t y_pixels_per_metre_ = 0;
  std::uint32_t colours_used_ = 0;
  std::uint32_t colours_important_ = 0;
  bool top_down_ = false;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> file_;     // the complete file
  std::vector<std::uint8_t> decoded_;  // RLE pictures, decoded bottom row first
  const std::uint8_t* pixels_ = nullptr;  // into file_ or decoded_
};

// What a file's picture will hold in memory once decoded, judged from the
// file's size and header alone, so that work can be planned before it.
struct LoadEstimate {
  std::uint64_t file_bytes = 0;
  std::uint64_t decoded_bytes = 0;  // an RLE picture is decoded beside its bytes
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};
LoadEstimate estimate_picture(const std::vector<std::uint8_t>& file);

// Loads the file at `path` into `bitmap`, replacing its content; throws
// Error with the user's message on failure.
void load_bitmap(const std::string& path, Bitmap& bitmap);
// The same, calling `before_decoding` with the picture's estimate once the
// file is read and before anything more is allocated for it.
void load_bitmap(const std::string& path, Bitmap& bitmap,
                 const std::function<void(const LoadEstimate&)>& before_decoding);

// What saving writes for a loaded picture: its RLE bytes unchanged, nothing
// for an empty picture, a core-header file for a core-header source, and a
// 40-byte-header file at the picture's own depth for anything else.
std::vector<std::uint8_t> encode_bitmap(const Bitmap& bitmap);

// Writes encode_bitmap's bytes to `path` atomically.
void save_bitmap(const Bitmap& bitmap, const std::string& path);

class AtomicFile;
// Writes encode_bitmap's bytes into `file`, to be committed by the caller.
void write_bitmap(const Bitmap& bitmap, AtomicFile& file);

}  // namespace ti
