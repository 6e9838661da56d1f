// Reading BMP files. Every field is checked against the bytes present before
// anything is allocated or copied; the file's bytes stay the bitmap's own and
// uncompressed rows are used where they lie.
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>
#include <filesystem>
#include <new>

#include "core/bitmap.h"
#include "core/file_io.h"
#include "core/messages.h"
#include "core/paths.h"

namespace ti {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kV2HeaderSize = 52;  // 40 bytes and the three colour masks
constexpr std::uint32_t kV3HeaderSize = 56;  // and the alpha mask
constexpr std::uint32_t kV4HeaderSize = 108;
constexpr std::uint32_t kV5HeaderSize = 124;

// RLE pictures are decoded into memory: more than this many bytes of pixels
// beyond what the stream could plausibly expand to is a picture we refuse to
// build, so that a few bytes cannot ask for gigabytes.
constexpr std::uint64_t kRleBaseAllowance = 64ull << 20;
constexpr std::uint64_t kRleExpansionAllowance = 1024;

// Reads little-endian fields over the file's bytes; a read past the end
// fails and leaves the position where it was.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return size_ - pos_; }

  bool seek(std::size_t position) {
    if (position > size_) return false;
    pos_ = position;
    return true;
  }
  bool u8(std::uint8_t& v) {
    if (remaining() < 1) return false;
    v = data_[pos_++];
    return true;
  }
  bool u16(std::uint16_t& v) {
    if (remaining() < 2) return false;
    v = static_cast<std::uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (remaining() < 4) return false;
    v = static_cast<std::uint32_t>(data_[pos_]) | static_cast<std::uint32_t>(data_[pos_ + 1]) << 8 |
        static_cast<std::uint32_t>(data_[pos_ + 2]) << 16 |
        static_cast<std::uint32_t>(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  bool i32(std::int32_t& v) {
    std::uint32_t u = 0;
    if (!u32(u)) return false;
    v = static_cast<std::int32_t>(u);
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

bool valid_depth(std::uint16_t bits, Compression compression) {
  switch (compression) {
    case Compression::Rgb:
      return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case Compression::Rle8:
      return bits == 8;
    case Compression::Rle4:
      return bits == 4;
    case Compression::BitFields:
      return bits == 16 || bits == 32;
  }
  return false;
}

std::array<std::uint32_t, 3> implied_masks(std::uint16_t bits) {
  if (bits == 16) return {0x7C00, 0x03E0, 0x001F};
  if (bits == 24 || bits == 32) return {0xFF0000, 0x00FF00, 0x0000FF};
  return {0, 0, 0};
}

// Decodes an RLE8 or RLE4 stream into rows of `stride` bytes, bottom row
// first. Runs are cut at the end of their row; anything past the top row,
// and whatever follows a stream that stops early, is dropped. Pixels the
// stream never sets keep index 0.
class RleDecoder {
 public:
  RleDecoder(std::uint8_t* rows, std::size_t stride, std::int32_t width, std::int32_t height,
             bool four_bits)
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
          if (n > 0) std::memset(rows_ + static_cast<std::size_t>(y_) * stride_ + x_, value, static_cast<std::size_t>(n));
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
          std::memset(rows_ + static_cast<std::size_t>(y_) * stride_ + x_ / 2, pair, static_cast<std::size_t>(pairs));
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
        case Escape::EndOfBitmap:
          return;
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

  const auto fail = [&b](DecodeStatus status) {
    b.clear();
    return status;
  };

  ByteReader in(b.file_.data(), b.file_.size());
  std::uint16_t signature = 0, reserved1 = 0, reserved2 = 0;
  std::uint32_t file_size = 0, pixel_offset = 0, header_size = 0;
  if (!in.u16(signature) || !in.u32(file_size) || !in.u16(reserved1) || !in.u16(reserved2) ||
      !in.u32(pixel_offset))
    return fail(DecodeStatus::ShortRead);
  if (signature != ('B' | 'M' << 8)) return fail(DecodeStatus::NotValid);
  if (!in.u32(header_size)) return fail(DecodeStatus::ShortRead);

  HeaderKind kind;
  switch (header_size) {
    case kCoreHeaderSize: kind = HeaderKind::Core; break;
    case kInfoHeaderSize:
    case kV2HeaderSize:
    case kV3HeaderSize: kind = HeaderKind::Info; break;
    case kV4HeaderSize: kind = HeaderKind::V4; break;
    case kV5HeaderSize: kind = HeaderKind::V5; break;
    default: return fail(DecodeStatus::NotValid);
  }
  if (in.remaining() < header_size - 4) return fail(DecodeStatus::ShortRead);
  const std::size_t header_end = kFileHeaderSize + header_size;

  std::int32_t width = 0, height = 0;
  std::uint16_t planes = 0, bits = 0;
  std::uint32_t compression = 0, image_size = 0, colours_used = 0, colours_important = 0;  // the size is worked out anew
  std::int32_t x_ppm = 0, y_ppm = 0;
  if (kind == HeaderKind::Core) {
    std::uint16_t w = 0, h = 0;
    in.u16(w), in.u16(h), in.u16(planes), in.u16(bits);
    width = w;
    height = h;
  } else {
    in.i32(width), in.i32(height), in.u16(planes), in.u16(bits), in.u32(compression);
    in.u32(image_size), in.i32(x_ppm), in.i32(y_ppm), in.u32(colours_used), in.u32(colours_important);
  }
  if (planes != 1) return fail(DecodeStatus::NotValid);
  if (compression > static_cast<std::uint32_t>(Compression::BitFields))
    return fail(DecodeStatus::NotValid);
  const auto comp = static_cast<Compression>(compression);
  if (!valid_depth(bits, comp)) return fail(DecodeStatus::NotValid);
  const bool rle = comp == Compression::Rle8 || comp == Compression::Rle4;
  // Rows stored top to bottom are taken for uncompressed pictures only.
  if (width < 0 || height == std::numeric_limits<std::int32_t>::min() || (rle && height < 0))
    return fail(DecodeStatus::NotValid);
  const bool top_down = height < 0;
  const std::int32_t rows = top_down ? -height : height;

  // Colour masks: in the header from 52 bytes on, else after a 40-byte header.
  std::array<std::uint32_t, 3> masks = implied_masks(bits);
  std::size_t table_at = header_end;
  if (comp == Compression::BitFields) {
    if (header_size == kInfoHeaderSize) {
      in.seek(header_end);
      if (!in.u32(masks[0]) || !in.u32(masks[1]) || !in.u32(masks[2]))
        return fail(DecodeStatus::ShortRead);
      table_at = header_end + 12;
    } else {
      in.seek(kFileHeaderSize + kInfoHeaderSize);
      in.u32(masks[0]), in.u32(masks[1]), in.u32(masks[2]);
    }
  }

  // The colour table. The pixel-data offset, when it lies at or after the
  // table's start, bounds the table; an offset inside the headers is taken
  // to mean that the pixels follow the table.
  const std::size_t entry_size = kind == HeaderKind::Core ? 3 : 4;
  const std::uint64_t depth_entries = bits <= 8 ? 1ull << bits : 0;
  std::uint64_t entries = kind == HeaderKind::Core || colours_used == 0 ? depth_entries : colours_used;
  const bool offset_given = pixel_offset >= table_at;
  if (offset_given)
    entries = std::min<std::uint64_t>(entries, (pixel_offset - table_at) / entry_size);
  if (entries > (b.file_.size() - std::min(b.file_.size(), table_at)) / entry_size)
    return fail(DecodeStatus::ShortRead);
  const std::size_t table_end = table_at + static_cast<std::size_t>(entries) * entry_size;
  const std::size_t pixels_at = offset_given ? pixel_offset : table_end;
  const std::uint64_t kept = depth_entries != 0 ? std::min(entries, depth_entries) : entries;
  b.colour_table_.resize(static_cast<std::size_t>(kept));
  for (std::size_t i = 0; i < kept; ++i) {
    const std::uint8_t* e = b.file_.data() + table_at + i * entry_size;
    b.colour_table_[i] = {e[0], e[1], e[2], entry_size == 4 ? e[3] : std::uint8_t{0}};
  }

  // The pixels.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::size_t available = b.file_.size() - std::min(b.file_.size(), pixels_at);
  if (pixels_at > b.file_.size()) return fail(DecodeStatus::ShortRead);
  if (rle) {
    const std::uint64_t allowance = kRleBaseAllowance + kRleExpansionAllowance * available;
    if (rows != 0 && stride > allowance / static_cast<std::uint64_t>(rows))
      return fail(DecodeStatus::TooLarge);
    try {
      b.decoded_.assign(static_cast<std::size_t>(stride * static_cast<std::uint64_t>(rows)), 0);
    } catch (const std::bad_alloc&) {
      return fail(DecodeStatus::TooLarge);
    }
    ByteReader stream(b.file_.data() + pixels_at, available);
    RleDecoder(b.decoded_.data(), static_cast<std::size_t>(stride), width, rows,
               comp == Compression::Rle4)
        .run(stream);
    b.pixels_ = b.decoded_.data();
  } else {
    if (rows != 0 && stride > available / static_cast<std::uint64_t>(rows))
      return fail(DecodeStatus::ShortRead);
    b.pixels_ = b.file_.data() + pixels_at;
  }

  b.empty_ = false;
  b.width_ = width;
  b.height_ = rows;
  b.bit_count_ = bits;
  b.compression_ = comp;
  b.header_kind_ = kind;
  b.masks_ = masks;
  b.x_pixels_per_metre_ = x_ppm;
  b.y_pixels_per_metre_ = y_ppm;
  b.colours_used_ = colours_used;
  b.colours_important_ = colours_important;
  b.top_down_ = top_down;
  b.stride_ = static_cast<std::size_t>(stride);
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

LoadEstimate estimate_picture(const std::vector<std::uint8_t>& file) {
  LoadEstimate e;
  e.file_bytes = file.size();
  const auto u16 = [&file](std::size_t at) { return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8); };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (file.size() < 26 || file[0] != 'B' || file[1] != 'M') return e;
  if (u32(14) == kCoreHeaderSize) {
    e.width = u16(18);
    e.height = u16(20);
    return e;
  }
  if (file.size() < 34) return e;
  const auto width = static_cast<std::int32_t>(u32(18)), height = static_cast<std::int32_t>(u32(22));
  e.width = width < 0 ? 0 : static_cast<std::uint64_t>(width);
  e.height = height == std::numeric_limits<std::int32_t>::min() ? 0
             : height < 0                                     ? static_cast<std::uint64_t>(-height)
                                                              : static_cast<std::uint64_t>(height);
  const std::uint32_t compression = u32(30);
  if (compression == static_cast<std::uint32_t>(Compression::Rle8) ||
      compression == static_cast<std::uint32_t>(Compression::Rle4)) {
    const std::uint64_t bits = compression == static_cast<std::uint32_t>(Compression::Rle8) ? 8 : 4;
    const std::uint64_t stride = (e.width * bits + 31) / 32 * 4;
    // As much as the decoder would allow itself for a file of this size.
    const std::uint64_t allowance = kRleBaseAllowance + kRleExpansionAllowance * e.file_bytes;
    e.decoded_bytes = e.height != 0 && stride > allowance / e.height ? allowance : stride * e.height;
  }
  return e;
}

void load_bitmap(const std::string& path, Bitmap& bitmap,
                 const std::function<void(const LoadEstimate&)>& before_decoding) {
  std::vector<std::uint8_t> bytes = bitmap.take_buffer();
  read_whole_file(path, bytes);
  if (before_decoding) before_decoding(estimate_picture(bytes));
  switch (bitmap.decode(std::move(bytes))) {
    case DecodeStatus::Ok:
      return;
    case DecodeStatus::ShortRead:
      throw stream_read_error();
    case DecodeStatus::NotValid:
      throw bitmap_not_valid();
    case DecodeStatus::TooLarge:
      throw out_of_memory();
  }
}

void load_bitmap(const std::string& path, Bitmap& bitmap) { load_bitmap(path, bitmap, nullptr); }

}  // namespace ti
