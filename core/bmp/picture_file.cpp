// Reading BMP files a piece at a time, and writing them back. Every field is
// checked against the bytes present before anything is allocated or copied;
// then the pixels are read only where they are needed.
#include "core/bmp/picture_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "core/bmp/bmp_format.h"
#include "core/messages.h"

namespace ti {
namespace {

using bmp::kFileHeaderSize;
using bmp::kInfoHeaderSize;

// An RLE picture with more than this many bytes of pixels beyond what its
// stream could plausibly expand to is refused (see read_layout).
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

// What a depth refused for its compression should have been.
std::string depth_refusal(Compression compression) {
  switch (compression) {
    case Compression::Rgb: return ": 1, 4, 8, 16, 24 and 32 are read";
    case Compression::Rle8: return ", and compression 1 (RLE8) takes 8";
    case Compression::Rle4: return ", and compression 2 (RLE4) takes 4";
    case Compression::BitFields: return ", and compression 3 (bit fields) takes 16 or 32";
  }
  return "";
}

// Bytes of a file as a cause quotes them: letters as they are, others by
// their code.
std::string shown_bytes(const std::uint8_t* bytes, std::size_t size) {
  std::string shown = "'";
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F) {
      shown += static_cast<char>(bytes[i]);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", bytes[i]);
      shown += code;
    }
  }
  return shown + "'";
}

std::string bytes_text(std::uint64_t size) { return std::to_string(size) + (size == 1 ? " byte" : " bytes"); }

// A size too large for 64 bits.
constexpr std::uint64_t kUnsized = std::numeric_limits<std::uint64_t>::max();

std::array<std::uint32_t, 3> implied_masks(std::uint16_t bits) {
  if (bits == 16) return bmp::kMasks555;
  if (bits == 24 || bits == 32) return bmp::kMasks888;
  return {0, 0, 0};
}

}  // namespace

DecodeStatus read_layout(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                         PictureLayout& layout, std::string* refusal) {
  // Why, in plain words, for whoever asked: a short file's size and what
  // its headers need, or the field refused and its value.
  const auto file_is = [&] { return "the file is " + bytes_text(file_size); };
  const auto short_file = [&](std::uint64_t needed, const std::string& what_needs) {
    if (refusal)
      *refusal = file_is() + ", and " + what_needs + " " +
                 (needed == kUnsized ? "more than " + std::to_string(file_size) : std::to_string(needed));
    return DecodeStatus::ShortRead;
  };
  const auto refused = [&](const std::string& what) {
    if (refusal) *refusal = "the header's " + what;
    return DecodeStatus::NotValid;
  };
  const auto present = static_cast<std::size_t>(std::min<std::uint64_t>(head_size, file_size));
  const std::size_t signature_bytes = std::min<std::size_t>(present, 2);
  const auto no_bmp_file = [&] {
    return "begins with " + shown_bytes(head, signature_bytes) + ", not 'BM': it is no BMP file";
  };

  ByteReader in(head, present);
  bmp::FileHeader file_header;
  std::uint32_t header_size = 0;
  if (!bmp::read(in, file_header)) {
    if (!std::equal(head, head + signature_bytes, "BM")) {
      if (refusal) *refusal = file_is() + " and " + no_bmp_file();
      return DecodeStatus::ShortRead;
    }
    return short_file(bmp::kFileHeaderSize, "a BMP file's first header needs");
  }
  if (file_header.signature != bmp::kSignature) {
    if (refusal) *refusal = "the file " + no_bmp_file();
    return DecodeStatus::NotValid;
  }
  if (!in.u32(header_size))
    return short_file(bmp::kFileHeaderSize + 4, "the size of its second header needs");
  const std::uint32_t pixel_offset = file_header.pixel_offset;

  const std::optional<HeaderKind> known = bmp::header_kind(header_size);
  if (!known)
    return refused("size is " + std::to_string(header_size) +
                   " bytes: a BMP header has 12, 40, 52, 56, 108 or 124");
  const HeaderKind kind = *known;
  if (in.remaining() < header_size - 4)
    return short_file(bmp::kFileHeaderSize + header_size,
                      "its " + std::to_string(header_size) + "-byte header needs");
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
  if (planes != 1) return refused("planes are " + std::to_string(planes) + ": a BMP picture has 1");
  if (compression > static_cast<std::uint32_t>(Compression::BitFields))
    return refused("compression is " + std::to_string(compression) +
                   ": 0 (none), 1 (RLE8), 2 (RLE4) and 3 (bit fields) are read");
  const auto comp = static_cast<Compression>(compression);
  if (!valid_depth(bits, comp))
    return refused("bits a pixel are " + std::to_string(bits) + depth_refusal(comp));
  const bool rle = comp == Compression::Rle8 || comp == Compression::Rle4;
  // Rows stored top to bottom are taken for uncompressed pictures only.
  if (width < 0) return refused("width is " + std::to_string(width) + ": a width cannot be negative");
  if (height == std::numeric_limits<std::int32_t>::min())
    return refused("height is " + std::to_string(height) + ", which no picture can have");
  if (rle && height < 0)
    return refused("height is " + std::to_string(height) +
                   " (rows stored top down), which a run-length encoded picture cannot have");
  const bool top_down = height < 0;
  const std::int32_t rows = top_down ? -height : height;

  // Colour masks: in the header from 52 bytes on, else after a 40-byte header.
  std::array<std::uint32_t, 3> masks = implied_masks(bits);
  std::size_t table_at = header_end;
  if (comp == Compression::BitFields) {
    if (header_size == kInfoHeaderSize) {
      in.seek(header_end);
      if (!in.u32(masks[0]) || !in.u32(masks[1]) || !in.u32(masks[2]))
        return short_file(header_end + bmp::kMasksSize, "its header and colour masks need");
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
    return short_file(table_at + entries * entry_size,
                      "its headers and colour table of " + std::to_string(entries) + " entries need");
  const std::uint64_t table_end = table_at + entries * entry_size;
  const std::uint64_t pixels_at = offset_given ? pixel_offset : table_end;
  const std::uint64_t kept = depth_entries != 0 ? std::min(entries, depth_entries) : entries;

  // The pixels.
  const std::uint64_t stride = bmp::row_stride(static_cast<std::uint64_t>(width), bits);
  const std::uint64_t available = file_size - std::min(file_size, pixels_at);
  const auto picture = [&] {
    return std::to_string(width) + " x " + std::to_string(rows) + " pixels at " + std::to_string(bits) +
           " bits";
  };
  if (pixels_at > file_size) return short_file(pixels_at, "its header puts the pixels at byte");
  if (rle) {
    // Beyond what its stream could plausibly expand to, an RLE picture is
    // too large, though it is never held whole: the same files load or fail
    // however they are read.
    const std::uint64_t allowance = kRleBaseAllowance + kRleExpansionAllowance * available;
    if (rows != 0 && stride > allowance / static_cast<std::uint64_t>(rows)) {
      if (refusal)
        *refusal = "the header's " + picture() + " are far more than a run-length encoded stream of " +
                   bytes_text(available) + " can describe";
      return DecodeStatus::TooLarge;
    }
  } else if (rows != 0 && stride > available / static_cast<std::uint64_t>(rows)) {
    const bool fits = stride <= (kUnsized - pixels_at) / static_cast<std::uint64_t>(rows);
    return short_file(fits ? pixels_at + stride * static_cast<std::uint64_t>(rows) : kUnsized,
                      "its header's " + picture() + " from byte " + std::to_string(pixels_at) + " need");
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
  layout.colours_important = info.colours_important;
  layout.stride = stride;
  layout.file_size = file_size;
  layout.table_at = table_at;
  layout.table_entries = kept;
  layout.entry_size = static_cast<std::uint32_t>(entry_size);
  layout.pixels_at = pixels_at;
  return DecodeStatus::Ok;
}

std::vector<ColourEntry> read_colour_table(const std::uint8_t* file, const PictureLayout& layout) {
  std::vector<ColourEntry> table(static_cast<std::size_t>(layout.table_entries));
  const bool four = layout.entry_size == 4;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::uint8_t* e = file + layout.table_at + i * layout.entry_size;
    table[i] = {e[0], e[1], e[2], four ? e[3] : std::uint8_t{0}};
  }
  return table;
}

void throw_if_refused(DecodeStatus status, const std::string& refusal) {
  const auto terse = [&] {
    switch (status) {
      case DecodeStatus::ShortRead: return stream_read_error();
      case DecodeStatus::NotValid: return bitmap_not_valid();
      case DecodeStatus::TooLarge:
      case DecodeStatus::Ok: break;
    }
    return out_of_memory();
  };
  if (status == DecodeStatus::Ok) return;
  throw refusal.empty() ? terse() : Error(terse(), Error(refusal));
}

// ---------------------------------------------------------------------------
// Pictures read as they are needed.

namespace {

// Pieces read from a file at a time, and rows stored top down written
// bottom up in pieces of about this size.
constexpr std::size_t kPiece = 1u << 20;
// Buffers beyond this are given back by release().
constexpr std::size_t kKeptCapacity = 1u << 20;

}  // namespace

// Decodes an RLE stream a row at a time, bottom row first, keeping only the
// columns asked for. Runs are cut at the end of their row; anything past the
// top row, and whatever follows a stream that stops early, is dropped.
// Pixels the stream never sets keep index 0.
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
  has_picture_ = false;
  palette_.clear();
  layout_ = PictureLayout{};
  if (file_size == 0) return DecodeStatus::Ok;  // a zero-length file is an empty picture
  refusal_.clear();
  const DecodeStatus status = read_layout(head, head_size, file_size, layout_, &refusal_);
  if (status != DecodeStatus::Ok) {
    layout_ = PictureLayout{};
    return status;
  }
  // Only a palette picture's table is needed to draw it, and it lies in the head.
  if (layout_.bit_count <= 8) palette_ = read_colour_table(head, layout_);
  has_picture_ = true;
  return DecodeStatus::Ok;
}

DecodeStatus PictureFile::open(std::unique_ptr<Source> source, std::uint64_t whole_file_limit) {
  clear();
  source_ = std::move(source);
  const bool whole = source_->size() <= whole_file_limit;
  DecodeStatus status;
  if (whole) {
    // Read whole and closed at once.
    piecewise_ = false;
    source_->read_to_end(whole_);
    source_->close();
    status = read_headers(whole_.data(), whole_.size(), whole_.size());
  } else {
    piecewise_ = true;
    whole_.clear();
    const std::uint64_t size = source_->size();
    const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes));
    status = read_headers(bytes_at(0, head), head, size);
  }
  if (status != DecodeStatus::Ok) close();
  return status;
}

void PictureFile::close() {
  if (source_) source_->close();
}

void PictureFile::clear() {
  close();
  has_picture_ = false;
  layout_ = PictureLayout{};
  palette_.clear();
}

void PictureFile::release() {
  // New vectors: assigning {} would keep the capacity.
  if (whole_.capacity() > kKeptCapacity) whole_ = std::vector<std::uint8_t>();
  if (chunk_.capacity() > kKeptCapacity) chunk_ = std::vector<std::uint8_t>();
}

std::size_t PictureFile::memory() const {
  return whole_.capacity() + chunk_.capacity() + palette_.capacity() * sizeof(ColourEntry);
}

const std::uint8_t* PictureFile::bytes_at(std::uint64_t offset, std::size_t size) {
  if (!piecewise_) return whole_.data() + offset;
  if (!source_) throw stream_read_error();
  if (chunk_.size() < size) chunk_.resize(size);
  source_->read_at(offset, chunk_.data(), size);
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
  if (!has_picture_ || count <= 0 || columns <= 0) return;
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

// ---------------------------------------------------------------------------
// Writing a picture back as a BMP file at its own depth.

bmp::Headers saved_headers(const PictureLayout& l) {
  bmp::Headers h;
  h.width = l.width;
  h.height = l.height;
  h.bit_count = l.bit_count;
  h.pixel_bytes = l.pixel_bytes();
  if (l.header_kind == HeaderKind::Core) {
    h.kind = HeaderKind::Core;
    h.table_bytes = l.table_entries * bmp::kCoreEntrySize;
    return h;
  }
  const bool masks = l.bit_count > 8 && l.compression == Compression::BitFields;
  h.compression = masks ? Compression::BitFields : Compression::Rgb;
  h.x_pixels_per_metre = l.x_pixels_per_metre;
  h.y_pixels_per_metre = l.y_pixels_per_metre;
  h.colours_used = static_cast<std::uint32_t>(l.table_entries);
  h.colours_important = l.colours_important;
  if (masks) h.masks = l.masks;
  h.table_bytes = l.table_entries * bmp::kInfoEntrySize;
  return h;
}

std::uint64_t PictureFile::saved_size() const {
  if (!has_picture_) return 0;
  if (layout_.is_rle()) return layout_.file_size;
  const bmp::Headers h = saved_headers(layout_);
  return bmp::headers_size(h) + h.table_bytes + h.pixel_bytes;
}

// The headers worked out anew, the table as the file has it, the rows
// bottom row first.
void PictureFile::save(const Sink& write) {
  if (!has_picture_) return;
  const PictureLayout& l = layout_;
  if (l.is_rle()) {
    copy_range(0, l.file_size, write);
    return;
  }
  const std::uint64_t pixel_bytes = l.pixel_bytes();
  const bmp::Headers h = saved_headers(l);
  std::vector<std::uint8_t> headers;
  headers.reserve(bmp::headers_size(h));
  bmp::write_headers(headers, h);
  write(headers);
  copy_range(l.table_at, l.table_entries * l.entry_size, write);
  if (pixel_bytes == 0) return;
  if (!l.top_down || l.height == 1) {
    copy_range(l.pixels_at, pixel_bytes, write);
    return;
  }
  const std::uint64_t stride = l.stride;
  if (stride > kPiece) {
    for (std::int64_t s = l.height - 1; s >= 0; --s)
      copy_range(l.pixels_at + static_cast<std::uint64_t>(s) * stride, stride, write);
    return;
  }
  const auto per_piece = static_cast<std::int64_t>(kPiece / stride);
  std::vector<std::uint8_t> reversed;
  for (std::int64_t end = l.height; end > 0;) {
    const std::int64_t n = std::min(per_piece, end);
    const std::int64_t start = end - n;
    const std::size_t bytes = static_cast<std::size_t>(n) * static_cast<std::size_t>(stride);
    const std::uint8_t* piece = bytes_at(l.pixels_at + static_cast<std::uint64_t>(start) * stride, bytes);
    reversed.resize(bytes);
    for (std::int64_t k = 0; k < n; ++k)
      std::memcpy(reversed.data() + static_cast<std::size_t>(k) * stride,
                  piece + static_cast<std::size_t>(n - 1 - k) * stride, static_cast<std::size_t>(stride));
    write(reversed);
    end = start;
  }
}

}  // namespace ti
