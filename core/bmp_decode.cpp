// Reading BMP files. Every field is checked against the bytes present before
// anything is allocated or copied; the file's bytes stay the bitmap's own and
// uncompressed rows are used where they lie. A PictureFile reads its headers
// with the very same checks and then its pixels only where they are needed.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/bitmap.h"
#include "core/bmp_format.h"
#include "core/file_io.h"
#include "core/messages.h"
#include "core/paths.h"

namespace ti {
namespace {

using bmp::kCoreHeaderSize;
using bmp::kFileHeaderSize;
using bmp::kInfoHeaderSize;
using bmp::kV2HeaderSize;
using bmp::kV3HeaderSize;
using bmp::kV4HeaderSize;
using bmp::kV5HeaderSize;

// RLE pictures are decoded into memory: more than this many bytes of pixels
// beyond what the stream could plausibly expand to is a picture we refuse to
// build, so that a few bytes cannot ask for gigabytes.
constexpr std::uint64_t kRleBaseAllowance = 64ull << 20;
constexpr std::uint64_t kRleExpansionAllowance = 1024;

bool valid_depth(std::uint16_t bits, Compression compression) {
  switch (compression) {
    case Compression::Rgb:
      return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case Compression::Rle8: return bits == 8;
    case Compression::Rle4: return bits == 4;
    case Compression::BitFields: return bits == 16 || bits == 32;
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

// Bytes at a file's start that hold every header, the masks and a colour
// table of up to 256 entries, whatever the header kind.
constexpr std::size_t kHeadBytes = 2048;

// Reads and checks the headers and works out where the table and the pixels
// lie. `head` holds the file's first `head_size` bytes: all of them, or at
// least kHeadBytes; every other check is made against `file_size`.
DecodeStatus parse_layout(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                          PictureLayout& layout) {
  ByteReader in(head, static_cast<std::size_t>(std::min<std::uint64_t>(head_size, file_size)));
  bmp::FileHeader file_header;
  std::uint32_t header_size = 0;
  if (!bmp::read(in, file_header)) return DecodeStatus::ShortRead;
  if (file_header.signature != bmp::kSignature) return DecodeStatus::NotValid;
  if (!in.u32(header_size)) return DecodeStatus::ShortRead;
  const std::uint32_t pixel_offset = file_header.pixel_offset;

  HeaderKind kind;
  switch (header_size) {
    case kCoreHeaderSize: kind = HeaderKind::Core; break;
    case kInfoHeaderSize:
    case kV2HeaderSize:
    case kV3HeaderSize: kind = HeaderKind::Info; break;
    case kV4HeaderSize: kind = HeaderKind::V4; break;
    case kV5HeaderSize: kind = HeaderKind::V5; break;
    default: return DecodeStatus::NotValid;
  }
  if (in.remaining() < header_size - 4) return DecodeStatus::ShortRead;
  const std::size_t header_end = kFileHeaderSize + header_size;

  // The header's fields are all there. A core header is read as the 40-byte
  // header it is the start of; the size of the pixel data is worked out anew.
  bmp::InfoHeader info;
  if (kind == HeaderKind::Core) {
    bmp::CoreHeader core;
    bmp::read(in, core);
    info.width = core.width;
    info.height = core.height;
    info.planes = core.planes;
    info.bit_count = core.bit_count;
  } else {
    bmp::read(in, info);
  }
  const std::int32_t width = info.width, height = info.height;
  const std::uint16_t planes = info.planes, bits = info.bit_count;
  const std::uint32_t compression = info.compression, colours_used = info.colours_used;
  if (planes != 1) return DecodeStatus::NotValid;
  if (compression > static_cast<std::uint32_t>(Compression::BitFields)) return DecodeStatus::NotValid;
  const auto comp = static_cast<Compression>(compression);
  if (!valid_depth(bits, comp)) return DecodeStatus::NotValid;
  const bool rle = comp == Compression::Rle8 || comp == Compression::Rle4;
  // Rows stored top to bottom are taken for uncompressed pictures only.
  if (width < 0 || height == std::numeric_limits<std::int32_t>::min() || (rle && height < 0))
    return DecodeStatus::NotValid;
  const bool top_down = height < 0;
  const std::int32_t rows = top_down ? -height : height;

  // Colour masks: in the header from 52 bytes on, else after a 40-byte header.
  std::array<std::uint32_t, 3> masks = implied_masks(bits);
  std::size_t table_at = header_end;
  if (comp == Compression::BitFields) {
    if (header_size == kInfoHeaderSize) {
      in.seek(header_end);
      if (!in.u32(masks[0]) || !in.u32(masks[1]) || !in.u32(masks[2])) return DecodeStatus::ShortRead;
      table_at = header_end + bmp::kMasksSize;
    } else {
      in.seek(bmp::at::kMasks);
      in.u32(masks[0]), in.u32(masks[1]), in.u32(masks[2]);
    }
  }

  // The colour table. The pixel-data offset, when it lies at or after the
  // table's start, bounds the table; an offset inside the headers is taken
  // to mean that the pixels follow the table.
  const std::size_t entry_size = kind == HeaderKind::Core ? bmp::kCoreEntrySize : bmp::kInfoEntrySize;
  const std::uint64_t depth_entries = bits <= 8 ? 1ull << bits : 0;
  std::uint64_t entries = kind == HeaderKind::Core || colours_used == 0 ? depth_entries : colours_used;
  const bool offset_given = pixel_offset >= table_at;
  if (offset_given) entries = std::min<std::uint64_t>(entries, (pixel_offset - table_at) / entry_size);
  if (entries > (file_size - std::min<std::uint64_t>(file_size, table_at)) / entry_size)
    return DecodeStatus::ShortRead;
  const std::uint64_t table_end = table_at + entries * entry_size;
  const std::uint64_t pixels_at = offset_given ? pixel_offset : table_end;
  const std::uint64_t kept = depth_entries != 0 ? std::min(entries, depth_entries) : entries;

  // The pixels.
  const std::uint64_t stride = bmp::row_stride(static_cast<std::uint64_t>(width), bits);
  const std::uint64_t available = file_size - std::min(file_size, pixels_at);
  if (pixels_at > file_size) return DecodeStatus::ShortRead;
  if (rle) {
    // RLE pictures were once decoded whole into memory and refused beyond
    // what the stream could plausibly expand to; the same pictures are
    // still refused, so that every file loads as it always did.
    const std::uint64_t allowance = kRleBaseAllowance + kRleExpansionAllowance * available;
    if (rows != 0 && stride > allowance / static_cast<std::uint64_t>(rows)) return DecodeStatus::TooLarge;
  } else if (rows != 0 && stride > available / static_cast<std::uint64_t>(rows)) {
    return DecodeStatus::ShortRead;
  }

  layout = PictureLayout{};
  layout.width = width;
  layout.height = rows;
  layout.top_down = top_down;
  layout.bit_count = bits;
  layout.compression = comp;
  layout.header_kind = kind;
  layout.masks = masks;
  layout.x_pixels_per_metre = info.x_pixels_per_metre;
  layout.y_pixels_per_metre = info.y_pixels_per_metre;
  layout.colours_used = colours_used;
  layout.colours_important = info.colours_important;
  layout.stride = stride;
  layout.file_size = file_size;
  layout.table_at = table_at;
  layout.table_entries = kept;
  layout.entry_size = static_cast<std::uint32_t>(entry_size);
  layout.pixels_at = pixels_at;
  return DecodeStatus::Ok;
}

std::vector<ColourEntry> colour_table_at(const std::uint8_t* file, const PictureLayout& layout) {
  std::vector<ColourEntry> table(static_cast<std::size_t>(layout.table_entries));
  const bool four = layout.entry_size == 4;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::uint8_t* e = file + layout.table_at + i * layout.entry_size;
    table[i] = {e[0], e[1], e[2], four ? e[3] : std::uint8_t{0}};
  }
  return table;
}

Error load_error(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::ShortRead: return stream_read_error();
    case DecodeStatus::NotValid: return bitmap_not_valid();
    case DecodeStatus::TooLarge:
    case DecodeStatus::Ok: break;
  }
  return out_of_memory();
}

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
  if (const DecodeStatus status = parse_layout(b.file_.data(), b.file_.size(), b.file_.size(), layout);
      status != DecodeStatus::Ok) {
    b.clear();
    return status;
  }
  b.colour_table_ = colour_table_at(b.file_.data(), layout);
  const std::size_t pixels_at = layout.pixels_at;
  if (layout.is_rle()) {
    try {
      b.decoded_.assign(layout.stride * static_cast<std::uint64_t>(layout.height), 0);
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

void load_bitmap(const std::string& path, Bitmap& bitmap) {
  std::vector<std::uint8_t> bytes = bitmap.take_buffer();
  read_whole_file(path, bytes);
  if (const DecodeStatus status = bitmap.decode(std::move(bytes)); status != DecodeStatus::Ok)
    throw load_error(status);
}

// ---------------------------------------------------------------------------
// Pictures read as they are needed.

namespace {

// Pieces read from a file at a time.
constexpr std::size_t kPiece = 1u << 20;
// Buffers beyond this are given back by release().
constexpr std::size_t kKeptCapacity = 1u << 20;

}  // namespace

// Decodes an RLE stream a row at a time, bottom row first, keeping only the
// columns asked for. What it gives is what RleDecoder leaves in those
// columns of those rows: the same runs cut at the same places, deltas,
// absolute runs and ends alike.
class RleStream {
 public:
  // Columns `lo` (even for RLE4) to `hi` - 1 are kept.
  RleStream(PictureFile& file, std::int64_t lo, std::int64_t hi)
      : file_(file),
        width_(file.layout().width),
        four_bits_(file.layout().compression == Compression::Rle4),
        lo_(lo),
        hi_(hi),
        next_(file.layout().pixels_at),
        end_at_(file.layout().file_size) {
    if (file.in_memory()) {
      p_ = file.whole_.data() + next_;
      end_ = file.whole_.data() + end_at_;
      next_ = end_at_;
    }
  }

  // Decodes on to the end of row `y` (rows are asked for from the bottom up)
  // and leaves its kept pixels in `out`, packed from column `lo`.
  void row(std::int64_t y, std::uint8_t* out, std::size_t size) {
    std::memset(out, 0, size);
    out_ = out;
    while (!ended_ && y_ <= y) {
      const bool keep = y_ == y;
      std::uint8_t count = 0, value = 0;
      if (!u8(count) || !u8(value)) {
        ended_ = true;
        break;
      }
      if (count > 0) {
        const std::int64_t n = std::min<std::int64_t>(count, std::max<std::int64_t>(width_ - x_, 0));
        if (keep && n > 0) run(value, n);
        x_ += n;
        continue;
      }
      switch (value) {
        case 0:  // end of line
          x_ = 0;
          ++y_;
          break;
        case 1:  // end of bitmap
          ended_ = true;
          break;
        case 2: {  // delta
          std::uint8_t dx = 0, dy = 0;
          if (!u8(dx) || !u8(dy)) {
            ended_ = true;
            break;
          }
          x_ += dx;
          y_ += dy;
          break;
        }
        default: {  // an absolute run, padded to a whole number of 16-bit words
          const std::size_t bytes = four_bits_ ? (value + 1u) / 2 : value;
          std::uint8_t b = 0;
          bool stopped = false;
          for (int i = 0; i < value; ++i) {
            if ((!four_bits_ || i % 2 == 0) && !u8(b)) {
              stopped = true;
              break;
            }
            const unsigned index = !four_bits_ ? b : i % 2 == 0 ? b >> 4 : b & 0x0Fu;
            if (x_ < width_) {
              if (keep) put(x_, index);
              ++x_;
            }
          }
          if (stopped || (bytes % 2 == 1 && !u8(b))) ended_ = true;
          break;
        }
      }
    }
  }

 private:
  bool u8(std::uint8_t& v) {
    if (p_ == end_ && !refill()) return false;
    v = *p_++;
    return true;
  }

  bool refill() {
    if (next_ >= end_at_) return false;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end_at_ - next_, kPiece));
    p_ = file_.bytes_at(next_, n);
    end_ = p_ + n;
    next_ += n;
    return true;
  }

  void put(std::int64_t x, unsigned index) {
    if (x < lo_ || x >= hi_) return;
    const std::int64_t at = x - lo_;
    if (!four_bits_) {
      out_[at] = static_cast<std::uint8_t>(index);
      return;
    }
    std::uint8_t& cell = out_[at / 2];
    cell = at % 2 == 0 ? static_cast<std::uint8_t>((cell & 0x0F) | index << 4)
                       : static_cast<std::uint8_t>((cell & 0xF0) | index);
  }

  // An encoded run of `n` pixels from x_: RLE4 alternates the two nibbles,
  // the high one first.
  void run(std::uint8_t value, std::int64_t n) {
    const std::int64_t a = std::max(x_, lo_), b = std::min(x_ + n, hi_);
    if (a >= b) return;
    if (!four_bits_) {
      std::memset(out_ + (a - lo_), value, static_cast<std::size_t>(b - a));
      return;
    }
    const auto nibble = [&](std::int64_t x) { return (x - x_) % 2 == 0 ? value >> 4 : value & 0x0Fu; };
    std::int64_t x = a;
    if ((x - lo_) % 2 == 1) {
      put(x, nibble(x));
      ++x;
    }
    const std::int64_t pairs = (b - x) / 2;
    if (pairs > 0) {
      std::memset(out_ + (x - lo_) / 2, static_cast<int>(nibble(x) << 4 | nibble(x + 1)),
                  static_cast<std::size_t>(pairs));
      x += 2 * pairs;
    }
    if (x < b) put(x, nibble(x));
  }

  PictureFile& file_;
  const std::int64_t width_;
  const bool four_bits_;
  const std::int64_t lo_, hi_;
  std::uint64_t next_;    // where the next piece of the stream is read from
  std::uint64_t end_at_;  // the end of the file
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint8_t* out_ = nullptr;
  bool ended_ = false;
  std::int64_t x_ = 0;
  std::int64_t y_ = 0;
};

PictureFile::PictureFile() = default;
PictureFile::~PictureFile() = default;
PictureFile::PictureFile(PictureFile&&) noexcept = default;
PictureFile& PictureFile::operator=(PictureFile&&) noexcept = default;

DecodeStatus PictureFile::read_headers(const std::uint8_t* head, std::size_t head_size,
                                       std::uint64_t file_size) {
  empty_ = true;
  palette_.clear();
  layout_ = PictureLayout{};
  if (file_size == 0) return DecodeStatus::Ok;  // a zero-length file is an empty picture
  const DecodeStatus status = parse_layout(head, head_size, file_size, layout_);
  if (status != DecodeStatus::Ok) {
    layout_ = PictureLayout{};
    return status;
  }
  // Only a palette picture's table is needed to draw it, and it lies in the head.
  if (layout_.bit_count <= 8) palette_ = colour_table_at(head, layout_);
  empty_ = false;
  return DecodeStatus::Ok;
}

void PictureFile::open(const std::string& path, std::uint64_t whole_file_limit, const Opened& opened) {
  close();
  empty_ = true;
  if (!file_) file_ = std::make_unique<InputFile>();
  file_->open(path);
  const bool whole = file_->size() <= whole_file_limit;
  if (opened) {
    try {
      opened(file_->size(), whole ? &whole_ : nullptr);
    } catch (...) {
      close();
      throw;
    }
  }
  DecodeStatus status;
  if (whole) {
    // Read whole and closed at once, as loading a bitmap does.
    piecewise_ = false;
    from_file_ = false;
    file_->read_to_end(whole_);
    file_->close();
    status = read_headers(whole_.data(), whole_.size(), whole_.size());
  } else {
    piecewise_ = true;
    from_file_ = true;
    whole_.clear();
    const std::uint64_t size = file_->size();
    const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes));
    status = read_headers(bytes_at(0, head), head, size);
  }
  if (status != DecodeStatus::Ok) {
    close();
    throw load_error(status);
  }
}

DecodeStatus PictureFile::open_bytes(std::vector<std::uint8_t> bytes, bool piecewise) {
  close();
  whole_ = std::move(bytes);
  piecewise_ = piecewise;
  from_file_ = false;
  const std::size_t head = piecewise ? std::min(whole_.size(), kHeadBytes) : whole_.size();
  return read_headers(whole_.data(), head, whole_.size());
}

void PictureFile::close() {
  if (file_) file_->close();
}

void PictureFile::release() {
  // New vectors: assigning {} would keep the capacity.
  if (whole_.capacity() > kKeptCapacity) whole_ = std::vector<std::uint8_t>();
  if (chunk_.capacity() > kKeptCapacity) chunk_ = std::vector<std::uint8_t>();
}

void PictureFile::swap_buffer(std::vector<std::uint8_t>& buffer) {
  close();
  whole_.swap(buffer);  // its size too: reading a file of that size again fills nothing first
  empty_ = true;
  piecewise_ = false;
  from_file_ = false;
  layout_ = PictureLayout{};
  palette_.clear();
}

std::size_t PictureFile::memory() const {
  return whole_.capacity() + chunk_.capacity() + palette_.capacity() * sizeof(ColourEntry);
}

const std::uint8_t* PictureFile::bytes_at(std::uint64_t offset, std::size_t size) {
  if (!piecewise_) return whole_.data() + offset;
  if (chunk_.size() < size) chunk_.resize(size);
  if (from_file_) {
    if (!file_ || !file_->is_open()) throw stream_read_error();
    file_->read_at(offset, chunk_.data(), size);
  } else {
    if (offset > whole_.size() || size > whole_.size() - offset) throw stream_read_error();
    std::memcpy(chunk_.data(), whole_.data() + offset, size);
  }
  return chunk_.data();
}

void PictureFile::copy_range(std::uint64_t offset, std::uint64_t size, const Sink& write) {
  if (size == 0) return;
  if (!piecewise_) {
    write(std::span<const std::uint8_t>(whole_.data() + offset, size));
    return;
  }
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kPiece));
    write(std::span<const std::uint8_t>(bytes_at(offset + done, n), n));
    done += n;
  }
}

void PictureFile::visit_rows(std::int64_t top, std::int64_t count, std::int32_t first, std::int32_t columns,
                             const RowVisitor& row) {
  if (empty_ || count <= 0 || columns <= 0) return;
  const PictureLayout& l = layout_;
  const std::int64_t height = l.height;

  if (l.is_rle()) {
    const bool four = l.compression == Compression::Rle4;
    const std::int64_t lo = four ? first & ~std::int64_t{1} : first, hi = std::int64_t{first} + columns;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(four ? (hi - lo + 1) / 2 : hi - lo));
    RleStream stream(*this, lo, hi);
    for (std::int64_t y = height - top - count; y < height - top; ++y) {
      stream.row(y, pixels.data(), pixels.size());
      row(height - 1 - y, pixels.data(), static_cast<std::int32_t>(first - lo));
    }
    return;
  }

  // The bytes of each row that hold the columns asked for.
  const std::uint64_t bits = l.bit_count;
  // Columns are never negative here.
  const auto first_column = static_cast<std::uint64_t>(first),
             column_count = static_cast<std::uint64_t>(columns);
  std::uint64_t from = 0, to = 0;
  std::int32_t offset = 0;
  if (bits < 8) {
    const std::uint64_t per_byte = 8 / bits;
    from = first_column / per_byte;
    offset = static_cast<std::int32_t>(first_column % per_byte);
    to = (first_column + column_count + per_byte - 1) / per_byte;
  } else {
    from = first_column * (bits / 8);
    to = (first_column + column_count) * (bits / 8);
  }
  // Rows in the order they are stored.
  const auto from_top = [&](std::int64_t stored) { return l.top_down ? stored : height - 1 - stored; };
  const std::int64_t s0 = from_top(top), s1 = from_top(top + count - 1);
  const std::int64_t first_stored = std::min(s0, s1), last_stored = std::max(s0, s1);
  const auto row_at = [&](std::int64_t stored) {
    return l.pixels_at + static_cast<std::uint64_t>(stored) * l.stride;
  };

  if (!piecewise_ || l.stride > kPiece) {
    for (std::int64_t s = first_stored; s <= last_stored; ++s)
      row(from_top(s), bytes_at(row_at(s) + from, to - from), offset);
    return;
  }
  const std::int64_t per_piece = std::max<std::int64_t>(1, static_cast<std::int64_t>(kPiece / l.stride));
  for (std::int64_t s = first_stored; s <= last_stored; s += per_piece) {
    const std::int64_t n = std::min(per_piece, last_stored - s + 1);
    const std::uint8_t* piece =
        bytes_at(row_at(s), static_cast<std::size_t>(n * static_cast<std::int64_t>(l.stride)));
    for (std::int64_t k = 0; k < n; ++k)
      row(from_top(s + k), piece + k * static_cast<std::int64_t>(l.stride) + from, offset);
  }
}

}  // namespace ti
