#pragma once
// A picture loaded from a BMP file, at its own size and bit depth, with
// everything needed to draw it and to write it back; and the same picture
// read from its file only where it is needed (PictureFile).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/bmp_format.h"

namespace ti {

struct ColourEntry {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  std::uint8_t reserved = 0;
};

// Why a decode failed; the message is made by the caller.
enum class DecodeStatus {
  Ok,
  ShortRead,  // "Stream read error"
  NotValid,   // "Bitmap image is not valid"
  TooLarge,   // "System Error.  Code: ..." (cannot be built in memory)
};

// What a picture's headers say once read and checked, and where its parts
// lie in its file.
struct PictureLayout {
  std::int32_t width = 0;
  std::int32_t height = 0;  // rows, whichever way they are stored
  bool top_down = false;
  std::uint16_t bit_count = 0;
  Compression compression = Compression::Rgb;
  HeaderKind header_kind = HeaderKind::Info;
  // Red, green, blue masks of a bit-field picture, the implied ones otherwise
  // (5-5-5 for 16 bits, 8-8-8 for 24 and 32 bits; zero for palette pictures).
  std::array<std::uint32_t, 3> masks{};
  std::int32_t x_pixels_per_metre = 0;
  std::int32_t y_pixels_per_metre = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t colours_important = 0;
  std::uint64_t stride = 0;  // bytes a row, a multiple of 4
  std::uint64_t file_size = 0;
  // The colour table kept: `table_entries` entries of `entry_size` bytes.
  std::uint64_t table_at = 0;
  std::uint64_t table_entries = 0;
  std::uint32_t entry_size = 4;
  // The rows, or the RLE stream, which runs to the end of the file.
  std::uint64_t pixels_at = 0;

  bool is_rle() const { return compression == Compression::Rle8 || compression == Compression::Rle4; }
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

  std::int32_t width() const { return layout_.width; }
  std::int32_t height() const { return layout_.height; }
  std::uint16_t bit_count() const { return layout_.bit_count; }
  Compression compression() const { return layout_.compression; }
  HeaderKind header_kind() const { return layout_.header_kind; }
  const std::vector<ColourEntry>& colour_table() const { return colour_table_; }
  const std::array<std::uint32_t, 3>& masks() const { return layout_.masks; }
  std::int32_t x_pixels_per_metre() const { return layout_.x_pixels_per_metre; }
  std::int32_t y_pixels_per_metre() const { return layout_.y_pixels_per_metre; }
  std::uint32_t colours_used() const { return layout_.colours_used; }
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

// Loads the file at `path` into `bitmap`, replacing its content; throws
// Error with the user's message on failure.
void load_bitmap(const std::string& path, Bitmap& bitmap);

// What saving writes for a loaded picture: its RLE bytes unchanged, nothing
// for an empty picture, a core-header file for a core-header source, and a
// 40-byte-header file at the picture's own depth for anything else.
std::vector<std::uint8_t> encode_bitmap(const Bitmap& bitmap);

// Writes encode_bitmap's bytes to `path` atomically.
void save_bitmap(const Bitmap& bitmap, const std::string& path);

class AtomicFile;
// Writes encode_bitmap's bytes into `file`, to be committed by the caller.
void write_bitmap(const Bitmap& bitmap, AtomicFile& file);

class InputFile;

// A tile read from its file as it is needed: opening reads and checks its
// headers exactly as loading a Bitmap does, in the same order and with the
// same messages, and its pixels are then read only where they are drawn or
// written, a row or a piece at a time. Nothing the size of the picture is
// ever held: memory stays within the file's first few megabytes (small
// files are read whole, as loading reads them) and a few rows. Drawing and
// saving give exactly what the loaded Bitmap gives.
class PictureFile {
 public:
  // Files up to this size are read whole when opened.
  static constexpr std::uint64_t kWholeFileLimit = 4u << 20;

  PictureFile();
  ~PictureFile();
  PictureFile(PictureFile&&) noexcept;
  PictureFile& operator=(PictureFile&&) noexcept;

  // Opens the file and reads its headers, replacing what was open; throws
  // Error with the user's message, as load_bitmap does. `opened`, when
  // given, is told the file's size before anything is read and, when the
  // file is read whole, given the buffer it goes into, which it may replace
  // by one of its own (the file's bytes are read over whatever it holds).
  using Opened = std::function<void(std::uint64_t size, std::vector<std::uint8_t>* whole)>;
  void open(const std::string& path, std::uint64_t whole_file_limit = kWholeFileLimit,
            const Opened& opened = {});
  // The same for a file's bytes already in memory. `piecewise` reads them a
  // piece at a time, as a long file is read.
  DecodeStatus open_bytes(std::vector<std::uint8_t> bytes, bool piecewise = false);
  // Lets go of the file: what is not already in memory can no longer be read.
  // On Windows, a file can be replaced only once nobody holds it.
  void close();
  // Gives large buffers back; small ones are kept for the next file.
  void release();
  // Closes what is open and trades the buffer a file is read whole into
  // with `buffer`: a thread that loads many files one after the other can
  // keep its own, warm in its cache, whichever picture it reads into.
  void swap_buffer(std::vector<std::uint8_t>& buffer);

  // A zero-length file, or nothing opened: no picture.
  bool empty() const { return empty_; }
  const PictureLayout& layout() const { return layout_; }
  std::int32_t width() const { return layout_.width; }
  std::int32_t height() const { return layout_.height; }
  // The colour table of a picture of 8 bits a pixel or fewer.
  const std::vector<ColourEntry>& palette() const { return palette_; }
  // Whether the whole file is in memory.
  bool in_memory() const { return !piecewise_; }
  // Bytes of memory held.
  std::size_t memory() const;

  // Calls `row` for the `count` rows from row `top` (counted from the top of
  // the picture), each with the pixels of columns `first` to
  // `first + columns - 1` packed as the picture packs them: column
  // `first + k` is pixel `offset + k` of `pixels`. Rows come in any order.
  // The rows must lie inside the picture. "Stream read error" when the file
  // has become shorter than its headers said.
  using RowVisitor =
      std::function<void(std::int64_t row_from_top, const std::uint8_t* pixels, std::int32_t offset)>;
  void visit_rows(std::int64_t top, std::int64_t count, std::int32_t first, std::int32_t columns,
                  const RowVisitor& row);

  // The size of what saving writes, and the bytes themselves, in pieces:
  // what encode_bitmap gives for the same file.
  std::uint64_t saved_size() const;
  using Sink = std::function<void(std::span<const std::uint8_t>)>;
  void save(const Sink& write);

 private:
  // The `size` bytes at `offset`: where they lie in memory, or read into a
  // buffer that the next call reuses.
  const std::uint8_t* bytes_at(std::uint64_t offset, std::size_t size);
  void copy_range(std::uint64_t offset, std::uint64_t size, const Sink& write);
  DecodeStatus read_headers(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size);
  friend class RleStream;

  bool empty_ = true;
  PictureLayout layout_;
  std::vector<ColourEntry> palette_;
  bool piecewise_ = false;
  std::vector<std::uint8_t> whole_;  // the file when in memory, or its bytes read piecewise
  std::unique_ptr<InputFile> file_;
  bool from_file_ = false;
  std::vector<std::uint8_t> chunk_;
};

}  // namespace ti
