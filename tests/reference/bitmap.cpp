// The whole-file decoder: the file read at once, its headers through the
// core's reader, RLE streams decoded in one pass into rows of their own.
#include "reference/bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "core/bmp/bmp_format.h"
#include "core/files/file_io.h"
#include "core/messages.h"

namespace ti {
namespace {

// Decodes an RLE8 or RLE4 stream into rows of `stride` bytes, bottom row
// first. Runs are cut at the end of their row; anything past the top row,
// and whatever follows a stream that stops early, is dropped. Pixels the
// stream never sets keep index 0.
class RleDecoder {
 public:
  RleDecoder(std::uint8_t* rows, std::size_t stride, std::int32_t width, std::int32_t height, bool four_bits)
      : rows_(rows), stride_(stride), width_(width), height_(height), four_bits_(four_bits) {}

  void run(ByteReader in) {
    enum class Escape : std::uint8_t { EndOfLine = 0, EndOfBitmap = 1, Delta = 2 };
    std::uint8_t count = 0, value = 0;
    while (y_ < height_ && in.u8(count) && in.u8(value)) {
      if (count > 0) {
        // An encoded run: `count` pixels alternating the two nibbles for RLE4.
        const std::int64_t n = std::min<std::int64_t>(count, std::max<std::int64_t>(width_ - x_, 0));
        if (!four_bits_) {
          // Only a run that starts inside the row has a place to point at.
          if (n > 0)
            std::memset(rows_ + static_cast<std::size_t>(y_) * stride_ + x_, value,
                        static_cast<std::size_t>(n));
          x_ += n;
        } else if (n > 0) {
          // A pixel to reach a whole byte, whole bytes of two pixels, a last pixel.
          std::int64_t i = 0;
          if (x_ % 2 == 1) {
            put(value >> 4);
            ++i;
          }
          const auto pair = static_cast<std::uint8_t>(i == 0 ? value : (value & 0x0F) << 4 | value >> 4);
          const std::int64_t pairs = (n - i) / 2;
          std::memset(rows_ + static_cast<std::size_t>(y_) * stride_ + x_ / 2, pair,
                      static_cast<std::size_t>(pairs));
          x_ += 2 * pairs;
          i += 2 * pairs;
          if (i < n) put(i % 2 == 0 ? value >> 4 : value & 0x0Fu);
        }
        continue;
      }
      switch (static_cast<Escape>(value)) {
        case Escape::EndOfLine:
          x_ = 0;
          ++y_;
          break;
        case Escape::EndOfBitmap: return;
        case Escape::Delta: {
          std::uint8_t dx = 0, dy = 0;
          if (!in.u8(dx) || !in.u8(dy)) return;
          x_ += dx;
          y_ += dy;
          break;
        }
        default: {
          // An absolute run of `value` pixels, padded to a whole number of 16-bit words.
          const std::size_t bytes = four_bits_ ? (value + 1u) / 2 : value;
          std::uint8_t b = 0;
          for (int i = 0; i < value; ++i) {
            if ((!four_bits_ || i % 2 == 0) && !in.u8(b)) return;
            const unsigned index = !four_bits_ ? b : i % 2 == 0 ? b >> 4 : b & 0x0Fu;
            if (x_ < width_) put(index);
          }
          if (bytes % 2 == 1 && !in.u8(b)) return;
          break;
        }
      }
    }
  }

 private:
  void put(unsigned index) {
    std::uint8_t* row = rows_ + static_cast<std::size_t>(y_) * stride_;
    if (four_bits_) {
      std::uint8_t& cell = row[x_ / 2];
      cell = x_ % 2 == 0 ? static_cast<std::uint8_t>((cell & 0x0F) | index << 4)
                         : static_cast<std::uint8_t>((cell & 0xF0) | index);
    } else {
      row[x_] = static_cast<std::uint8_t>(index);
    }
    ++x_;
  }

  std::uint8_t* rows_;
  std::size_t stride_;
  std::int32_t width_;
  std::int32_t height_;
  bool four_bits_;
  std::int64_t x_ = 0;
  std::int64_t y_ = 0;
};

}  // namespace

class BmpDecoder {
 public:
  static DecodeStatus decode(Bitmap& b, std::vector<std::uint8_t>&& bytes);
};

DecodeStatus BmpDecoder::decode(Bitmap& b, std::vector<std::uint8_t>&& bytes) {
  b.clear();
  b.file_ = std::move(bytes);
  if (b.file_.empty()) return DecodeStatus::Ok;  // a zero-length file is an empty picture

  PictureLayout layout;
  if (const DecodeStatus status = read_layout(b.file_.data(), b.file_.size(), b.file_.size(), layout);
      status != DecodeStatus::Ok) {
    b.clear();
    return status;
  }
  b.colour_table_ = read_colour_table(b.file_.data(), layout);
  const std::size_t pixels_at = layout.pixels_at;
  if (layout.is_rle()) {
    try {
      b.decoded_.assign(layout.pixel_bytes(), 0);
    } catch (const std::bad_alloc&) {
      b.clear();
      return DecodeStatus::TooLarge;
    }
    ByteReader stream(b.file_.data() + pixels_at, b.file_.size() - pixels_at);
    RleDecoder(b.decoded_.data(), layout.stride, layout.width, layout.height,
               layout.compression == Compression::Rle4)
        .run(stream);
    b.pixels_ = b.decoded_.data();
  } else {
    b.pixels_ = b.file_.data() + pixels_at;
  }
  b.empty_ = false;
  b.layout_ = layout;
  return DecodeStatus::Ok;
}

void Bitmap::clear() {
  std::vector<std::uint8_t> keep = std::move(file_);
  keep.clear();
  *this = Bitmap();
  file_ = std::move(keep);
}

DecodeStatus Bitmap::decode(std::vector<std::uint8_t>&& bytes) {
  return BmpDecoder::decode(*this, std::move(bytes));
}

void read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
  InputFile file;
  file.open(path);
  file.read_to_end(bytes);
}

void load_bitmap(const std::string& path, Bitmap& bitmap) {
  std::vector<std::uint8_t> bytes = bitmap.take_buffer();
  read_whole_file(path, bytes);
  throw_if_refused(bitmap.decode(std::move(bytes)));
}

namespace {

// The loaded picture as drawing reads it: every row lies in memory already.
PictureRows rows_of(const Bitmap& picture) {
  return {!picture.empty(),
          picture.width(),
          picture.height(),
          picture.bit_count(),
          picture.masks(),
          picture.colour_table(),
          [&picture](std::int64_t top, std::int64_t count, std::int32_t first, std::int32_t,
                     const PictureFile::RowVisitor& row) {
            for (std::int64_t r = top; r < top + count; ++r)
              row(r, picture.row_from_bottom(static_cast<std::int32_t>(picture.height() - 1 - r)), first);
          }};
}

// Bytes in memory as a picture's source, read as a file is.
class MemorySource final : public PictureFile::Source {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  void read_to_end(std::vector<std::uint8_t>& bytes) override { bytes.assign(bytes_.begin(), bytes_.end()); }
  void read_at(std::uint64_t offset, std::uint8_t* into, std::size_t size) override {
    if (closed_ || offset > bytes_.size() || size > bytes_.size() - offset) throw stream_read_error();
    std::memcpy(into, bytes_.data() + offset, size);
  }
  void close() override { closed_ = true; }

 private:
  std::vector<std::uint8_t> bytes_;
  bool closed_ = false;
};

}  // namespace

void draw(Image16& image, const Bitmap& picture, std::int64_t x, std::int64_t y) {
  draw(image, rows_of(picture), x, y);
}

DecodeStatus open_bytes(PictureFile& picture, std::vector<std::uint8_t> bytes, bool piecewise) {
  return picture.open(std::make_unique<MemorySource>(std::move(bytes)),
                      piecewise ? 0 : std::numeric_limits<std::uint64_t>::max());
}

}  // namespace ti
