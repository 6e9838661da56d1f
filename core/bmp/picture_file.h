#pragma once
// A tile read from its BMP file as it is needed (PictureFile), and what its
// headers say once read and checked.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/bmp/bmp_format.h"
#include "core/messages.h"

namespace ti {

struct ColourEntry {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  std::uint8_t reserved = 0;
};

// Why reading a picture failed; the message is made by throw_if_refused.
enum class DecodeStatus {
  Ok,
  ShortRead,  // "Stream read error"
  NotValid,   // "Bitmap image is not valid"
  TooLarge,   // "System Error.  Code: ..." (far larger than its stream could describe)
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
  // Bytes of the rows once decoded.
  std::uint64_t pixel_bytes() const { return stride * static_cast<std::uint64_t>(height); }
};

// Bytes at a file's start that hold every header, the masks and a colour
// table of up to 256 entries, whatever the header kind.
inline constexpr std::size_t kHeadBytes = 2048;

// How PictureFile reads a file's headers, for whatever else must read them
// exactly as it does. `head` holds the file's first `head_size` bytes: all
// of them, or at least kHeadBytes; every other check is made against
// `file_size`. A zero-length file, which is no picture, is not read here.
// An RLE picture far larger than its stream could describe is TooLarge.
// `refusal`, when given, is told why a status other than Ok came.
DecodeStatus read_layout(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                         PictureLayout& layout, std::string* refusal = nullptr);
// The colour table kept, from bytes that hold it at `layout.table_at`.
std::vector<ColourEntry> read_colour_table(const std::uint8_t* file, const PictureLayout& layout);
// Throws the user's message for a status other than Ok, with read_layout's
// refusal as its cause; returns for Ok.
void throw_if_refused(DecodeStatus status, const std::string& refusal = {});
// The headers saving writes for a picture that is neither empty nor RLE:
// its own depth, a core header for a core-header source and a 40-byte one
// for any other, its table as kept and its rows bottom row first.
bmp::Headers saved_headers(const PictureLayout& layout);

// A tile read from its file as it is needed: opening reads and checks its
// headers, and its pixels are then read only where they are drawn or
// written, a row or a piece at a time. Nothing the size of the picture is
// ever held: memory stays within the file's first few megabytes (small
// files are read whole) and a few rows.
class PictureFile {
 public:
  // Files up to this size are read whole when opened.
  static constexpr std::uint64_t kWholeFileLimit = 4u << 20;

  // What a picture's bytes are read from: a file, or anything else that
  // gives bytes the same way.
  class Source {
   public:
    virtual ~Source() = default;
    // The size known before reading, 0 when none is.
    virtual std::uint64_t size() const = 0;
    // Reads from the start to the end, however long it turns out.
    virtual void read_to_end(std::vector<std::uint8_t>& bytes) = 0;
    // Reads `size` bytes from `offset`; "Stream read error" when there are
    // fewer, or once the source is closed.
    virtual void read_at(std::uint64_t offset, std::uint8_t* into, std::size_t size) = 0;
    virtual void close() = 0;
  };

  PictureFile();
  ~PictureFile();
  PictureFile(PictureFile&&) noexcept;
  PictureFile& operator=(PictureFile&&) noexcept;

  // Reads the headers of what `source` gives, replacing what was open; the
  // picture then holds the source. The status is the caller's to report
  // (throw_if_refused).
  DecodeStatus open(std::unique_ptr<Source> source, std::uint64_t whole_file_limit = kWholeFileLimit);
  // Lets go of the file: what is not already in memory can no longer be read.
  // On Windows, a file can be replaced only once nobody holds it.
  void close();
  // Closes what is open and holds no picture.
  void clear();
  // Gives large buffers back; small ones are kept for the next file.
  void release();

  // Why the last open's headers were refused, as read_layout tells it.
  const std::string& refusal() const { return refusal_; }

  // A picture read: not a zero-length file, nor nothing opened.
  bool has_picture() const { return has_picture_; }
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

  // The size of what saving writes, and the bytes themselves, in pieces: an
  // RLE picture's own bytes, nothing for an empty picture, and otherwise the
  // headers of saved_headers, the table and the rows.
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

  bool has_picture_ = false;
  PictureLayout layout_;
  std::vector<ColourEntry> palette_;
  bool piecewise_ = false;
  std::vector<std::uint8_t> whole_;  // the file when in memory
  std::unique_ptr<Source> source_;
  std::vector<std::uint8_t> chunk_;
  std::string refusal_;
};

}  // namespace ti
