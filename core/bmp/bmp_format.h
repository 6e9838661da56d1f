#pragma once
// The BMP file layout, once for every reader and writer of it: the sizes of
// the headers, where each field lies, the header kinds and compressions,
// the little-endian field readers and writers, the headers' readers and
// the one writer of well-formed headers. A file is the 14-byte
// file header, an information header (12 bytes for the OS/2 core header,
// 40 for the Windows one, longer for its later versions, which begin with
// the 40 bytes), for bit-field pictures with a 40-byte header three colour
// masks, the colour table, and the pixel rows (or an RLE stream).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ti {

// A picture's information header, as its size names it (bmp::header_kind).
enum class HeaderKind {
  Core,  // the OS/2 core header: 16-bit sizes, 3-byte colour-table entries
  Info,  // the 40-byte Windows header, or a later version, which begins with its fields
};

enum class Compression : std::uint32_t {
  Rgb = 0,
  Rle8 = 1,
  Rle4 = 2,
  BitFields = 3,
};

namespace bmp {

inline constexpr std::uint16_t kSignature = 'B' | 'M' << 8;  // "BM", read as a little-endian word

// Sizes of the parts, in bytes.
inline constexpr std::size_t kFileHeaderSize = 14;
inline constexpr std::uint32_t kCoreHeaderSize = 12;
inline constexpr std::uint32_t kInfoHeaderSize = 40;
inline constexpr std::uint32_t kV2HeaderSize = 52;  // 40 bytes and the three colour masks
inline constexpr std::uint32_t kV3HeaderSize = 56;  // and the alpha mask
inline constexpr std::uint32_t kV4HeaderSize = 108;
inline constexpr std::uint32_t kV5HeaderSize = 124;
inline constexpr std::size_t kMasksSize = 12;     // red, green, blue
inline constexpr std::size_t kCoreEntrySize = 3;  // blue, green, red
inline constexpr std::size_t kInfoEntrySize = 4;  // blue, green, red, reserved

// The kind of header of `size` bytes, or none for a size no BMP header has.
constexpr std::optional<HeaderKind> header_kind(std::uint32_t size) {
  switch (size) {
    case kCoreHeaderSize: return HeaderKind::Core;
    case kInfoHeaderSize:
    case kV2HeaderSize:
    case kV3HeaderSize:
    case kV4HeaderSize:
    case kV5HeaderSize: return HeaderKind::Info;
    default: return std::nullopt;
  }
}

// Red, green and blue masks: the 16-bit layout the quadrant images are
// written in, and those a picture without masks of its own implies.
inline constexpr std::array<std::uint32_t, 3> kMasks565 = {0xF800, 0x07E0, 0x001F};
inline constexpr std::array<std::uint32_t, 3> kMasks555 = {0x7C00, 0x03E0, 0x001F};        // 16 bits
inline constexpr std::array<std::uint32_t, 3> kMasks888 = {0xFF0000, 0x00FF00, 0x0000FF};  // 24, 32 bits

// Where the fields that are read or set by place lie, from the start of the
// file; the readers below read the rest in order.
namespace at {
// The file header.
inline constexpr std::size_t kSignature = 0;     // 2 bytes: "BM"
inline constexpr std::size_t kFileSize = 2;      // 4
inline constexpr std::size_t kPixelOffset = 10;  // 4: where the rows begin
// The information header.
inline constexpr std::size_t kHeaderSize = 14;   // 4, any kind
inline constexpr std::size_t kWidth = 18;        // 4 (2 in a core header)
inline constexpr std::size_t kHeight = 22;       // 4, negative for rows stored from the top
inline constexpr std::size_t kPlanes = 26;       // 2 (core: 22)
inline constexpr std::size_t kCompression = 30;  // 4
inline constexpr std::size_t kImageSize = 34;    // 4
// Right after a 40-byte header, or inside a longer one: the colour masks.
inline constexpr std::size_t kMasks = 54;
}  // namespace at

// Bytes of one row of `width` pixels of `bit_count` bits, padded to a
// multiple of 4.
constexpr std::uint64_t row_stride(std::uint64_t width, std::uint32_t bit_count) {
  return (width * bit_count + 31) / 32 * 4;
}

}  // namespace bmp

// Little-endian field writers: appended to a buffer, or stored at a place.
inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

inline void store16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void store32(std::uint8_t* at, std::uint32_t v) {
  store16(at, v & 0xFFFF);
  store16(at + 2, v >> 16);
}

// And their readers.
inline std::uint16_t load16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

inline std::uint32_t load32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(load16(at)) | static_cast<std::uint32_t>(load16(at + 2)) << 16;
}

// Reads fields one after the other over a file's bytes; a read past the
// end fails and leaves the position where it was.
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
    v = load16(data_ + pos_);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (remaining() < 4) return false;
    v = load32(data_ + pos_);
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

namespace bmp {

// The file header's fields, as read.
struct FileHeader {
  std::uint16_t signature = kSignature;
  std::uint32_t file_size = 0;
  std::uint16_t reserved1 = 0;
  std::uint16_t reserved2 = 0;
  std::uint32_t pixel_offset = 0;
};

// The 40-byte information header's fields after its size, as read; the
// longer versions begin with the same.
struct InfoHeader {
  std::int32_t width = 0;
  std::int32_t height = 0;  // positive: the rows are stored from the bottom up
  std::uint16_t planes = 1;
  std::uint16_t bit_count = 0;
  std::uint32_t compression = static_cast<std::uint32_t>(Compression::Rgb);
  std::uint32_t image_size = 0;
  std::int32_t x_pixels_per_metre = 0;
  std::int32_t y_pixels_per_metre = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t colours_important = 0;
};

// The core header's fields after its size, as read.
struct CoreHeader {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t planes = 1;
  std::uint16_t bit_count = 0;
};

// What a writer says of the file it writes; write_headers works out the
// file size and the pixel offset from it. Every writer writes a core or a
// 40-byte header.
struct Headers {
  HeaderKind kind = HeaderKind::Info;  // Core or Info
  std::int32_t width = 0;              // 16 bits in a core header
  std::int32_t height = 0;             // negative: the rows are stored from the top down
  std::uint16_t bit_count = 0;
  // The fields below are a 40-byte header's only.
  Compression compression = Compression::Rgb;
  std::int32_t x_pixels_per_metre = 0;
  std::int32_t y_pixels_per_metre = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t colours_important = 0;
  std::optional<std::array<std::uint32_t, 3>> masks;  // red, green, blue, after the header
  // What the caller appends after the headers: the colour table, then the
  // rows or the RLE stream (the header's image size).
  std::uint64_t table_bytes = 0;
  std::uint64_t pixel_bytes = 0;
};

// Bytes of the file header, the information header and the masks.
constexpr std::size_t headers_size(const Headers& h) {
  if (h.kind == HeaderKind::Core) return kFileHeaderSize + kCoreHeaderSize;
  return kFileHeaderSize + kInfoHeaderSize + (h.masks ? kMasksSize : 0);
}

// Appends the file header, the information header and the masks. Sizes and
// offsets beyond 32 bits are cut to the 32 bits the fields hold.
inline void write_headers(std::vector<std::uint8_t>& out, const Headers& h) {
  const std::uint64_t before_pixels = headers_size(h) + h.table_bytes;
  put16(out, kSignature);
  put32(out, static_cast<std::uint32_t>(before_pixels + h.pixel_bytes));
  put16(out, 0);  // reserved
  put16(out, 0);
  put32(out, static_cast<std::uint32_t>(before_pixels));
  if (h.kind == HeaderKind::Core) {
    put32(out, kCoreHeaderSize);
    put16(out, static_cast<std::uint16_t>(h.width));
    put16(out, static_cast<std::uint16_t>(h.height));
    put16(out, 1);  // planes
    put16(out, h.bit_count);
    return;
  }
  put32(out, kInfoHeaderSize);
  put32(out, static_cast<std::uint32_t>(h.width));
  put32(out, static_cast<std::uint32_t>(h.height));
  put16(out, 1);  // planes
  put16(out, h.bit_count);
  put32(out, static_cast<std::uint32_t>(h.compression));
  put32(out, static_cast<std::uint32_t>(h.pixel_bytes));
  put32(out, static_cast<std::uint32_t>(h.x_pixels_per_metre));
  put32(out, static_cast<std::uint32_t>(h.y_pixels_per_metre));
  put32(out, h.colours_used);
  put32(out, h.colours_important);
  if (h.masks)
    for (const std::uint32_t m : *h.masks) put32(out, m);
}

// Each reader reads its fields in file order and fails, where the bytes
// run out, with the position where it was.
inline bool read(ByteReader& in, FileHeader& h) {
  const std::size_t start = in.position();
  if (in.u16(h.signature) && in.u32(h.file_size) && in.u16(h.reserved1) && in.u16(h.reserved2) &&
      in.u32(h.pixel_offset))
    return true;
  in.seek(start);
  return false;
}

// The fields after the header's size.
inline bool read(ByteReader& in, InfoHeader& h) {
  const std::size_t start = in.position();
  if (in.i32(h.width) && in.i32(h.height) && in.u16(h.planes) && in.u16(h.bit_count) &&
      in.u32(h.compression) && in.u32(h.image_size) && in.i32(h.x_pixels_per_metre) &&
      in.i32(h.y_pixels_per_metre) && in.u32(h.colours_used) && in.u32(h.colours_important))
    return true;
  in.seek(start);
  return false;
}

inline bool read(ByteReader& in, CoreHeader& h) {
  const std::size_t start = in.position();
  if (in.u16(h.width) && in.u16(h.height) && in.u16(h.planes) && in.u16(h.bit_count)) return true;
  in.seek(start);
  return false;
}

}  // namespace bmp
}  // namespace ti
