#include "core/bmp/image16.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "core/bmp/bmp_format.h"
#include "core/messages.h"

namespace ti {

static_assert(std::endian::native == std::endian::little,
              "pixels are kept in memory as the file stores them");

namespace {

std::uint16_t rgb565(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return static_cast<std::uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

// One colour channel of a bit-field pixel brought to 8 bits: narrower
// channels have their bits repeated (so full stays full), wider ones keep
// their top 8 bits.
class Channel {
 public:
  explicit Channel(std::uint32_t mask) {
    if (mask == 0) return;
    shift_ = std::countr_zero(mask);
    width_ = 32 - std::countl_zero(mask) - shift_;
    mask_ = mask;
    if (width_ <= 8) {
      const std::uint32_t top = (1u << width_) - 1;
      for (std::uint32_t v = 0; v <= top; ++v) to8_[v] = static_cast<std::uint8_t>(v * 255 / top);
    }
  }
  std::uint32_t operator()(std::uint32_t pixel) const {
    if (mask_ == 0) return 0;
    const std::uint32_t v = (pixel & mask_) >> shift_;
    return width_ <= 8 ? to8_[v] : v >> (width_ - 8);
  }

 private:
  std::uint32_t mask_ = 0;
  int shift_ = 0;
  int width_ = 0;
  std::uint8_t to8_[256] = {};
};

// How one row of a picture becomes 5-6-5 pixels; chosen once a draw. The
// channels' and the palette's tables are made only for the kinds that read
// them: a mosaic makes one converter for each tile and band.
class RowConverter {
 public:
  explicit RowConverter(const PictureRows& p) : RowConverter(p.bit_count, p.masks, p.palette) {}

  RowConverter(int bits, const std::array<std::uint32_t, 3>& m, std::span<const ColourEntry> table)
      : kind_(kind_of(bits, m)),
        bits_(bits),
        red_(masked_kind() ? m[0] : 0),
        green_(masked_kind() ? m[1] : 0),
        blue_(masked_kind() ? m[2] : 0) {
    if (kind_ == Kind::Palette) {
      // Indices beyond the table draw black.
      std::fill(std::begin(palette_), std::end(palette_), std::uint16_t{0});
      for (std::size_t i = 0; i < table.size() && i < 256; ++i)
        palette_[i] = rgb565(table[i].red, table[i].green, table[i].blue);
    }
  }

  // Converts `count` pixels from column `first` of `row` into `out`. Out of
  // line: inlined into the row visitor of draw, its one caller, it ran 4 %
  // slower (the mosaic's 24-bit tiles on 2 CPUs).
  [[gnu::noinline]] void convert(const std::uint8_t* row, std::int32_t first, std::int32_t count,
                                 std::uint16_t* out) const {
    switch (kind_) {
      case Kind::Copy565:
        std::memcpy(out, row + static_cast<std::size_t>(first) * 2, static_cast<std::size_t>(count) * 2);
        return;
      case Kind::Bgr24: convert_bgr24(row + static_cast<std::size_t>(first) * 3, count, out); return;
      case Kind::Bgrx32: {
        const std::uint8_t* p = row + static_cast<std::size_t>(first) * 4;
        for (std::int32_t i = 0; i < count; ++i, p += 4) out[i] = rgb565(p[2], p[1], p[0]);
        return;
      }
      case Kind::Rgb555: {
        const std::uint8_t* p = row + static_cast<std::size_t>(first) * 2;
        for (std::int32_t i = 0; i < count; ++i, p += 2) {
          const std::uint32_t v = load16(p);
          // Green's five bits widened to six by repeating its top bit.
          constexpr std::array<std::uint32_t, 3> m = bmp::kMasks555;
          out[i] =
              static_cast<std::uint16_t>((v & m[0]) << 1 | (v & m[1]) << 1 | (v & 0x0200) >> 4 | (v & m[2]));
        }
        return;
      }
      case Kind::Masks16: {
        const std::uint8_t* p = row + static_cast<std::size_t>(first) * 2;
        for (std::int32_t i = 0; i < count; ++i, p += 2) out[i] = masked(load16(p));
        return;
      }
      case Kind::Masks32: {
        const std::uint8_t* p = row + static_cast<std::size_t>(first) * 4;
        for (std::int32_t i = 0; i < count; ++i, p += 4) out[i] = masked(load32(p));
        return;
      }
      case Kind::Palette: convert_indexed(row, first, count, out); return;
    }
  }

 private:
  enum class Kind { Copy565, Rgb555, Bgr24, Bgrx32, Masks16, Masks32, Palette };

  static Kind kind_of(int bits, const std::array<std::uint32_t, 3>& m) {
    if (bits <= 8) return Kind::Palette;
    if (bits == 16 && m == bmp::kMasks565) return Kind::Copy565;
    if (bits == 16 && m == bmp::kMasks555) return Kind::Rgb555;
    if (bits == 24) return Kind::Bgr24;
    if (bits == 32 && m == bmp::kMasks888) return Kind::Bgrx32;
    return bits == 16 ? Kind::Masks16 : Kind::Masks32;
  }
  bool masked_kind() const { return kind_ == Kind::Masks16 || kind_ == Kind::Masks32; }

  std::uint16_t masked(std::uint32_t pixel) const { return rgb565(red_(pixel), green_(pixel), blue_(pixel)); }

  // Three bytes a pixel, blue first; four pixels at a time from three words.
  static void convert_bgr24(const std::uint8_t* p, std::int32_t count, std::uint16_t* out) {
    const auto word = [](const std::uint8_t* at) {
      std::uint32_t w;
      std::memcpy(&w, at, 4);
      return w;
    };
    // From a word holding blue, green, red in its low three bytes.
    const auto pack = [](std::uint32_t v) {
      constexpr std::array<std::uint32_t, 3> m = bmp::kMasks565;
      return static_cast<std::uint16_t>((v >> 8 & m[0]) | (v >> 5 & m[1]) | (v >> 3 & m[2]));
    };
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4, p += 12) {
      const std::uint32_t w0 = word(p), w1 = word(p + 4), w2 = word(p + 8);
      out[i] = pack(w0);
      out[i + 1] = pack(w0 >> 24 | w1 << 8);
      out[i + 2] = pack(w1 >> 16 | w2 << 16);
      out[i + 3] = pack(w2 >> 8);
    }
    for (; i < count; ++i, p += 3) out[i] = rgb565(p[2], p[1], p[0]);
  }

  void convert_indexed(const std::uint8_t* row, std::int32_t first, std::int32_t count,
                       std::uint16_t* out) const {
    if (bits_ == 8) {
      for (std::int32_t i = 0; i < count; ++i) out[i] = palette_[row[first + i]];
      return;
    }
    // 1 and 4 bits: the leftmost pixel in the high bits of each byte.
    const int per_byte = 8 / bits_;
    const unsigned mask = (1u << bits_) - 1;
    std::int32_t x = first;
    const std::int32_t end = first + count;
    const auto one = [&](std::int32_t at) {
      const unsigned byte = row[at / per_byte];
      return palette_[(byte >> (8 - bits_ * (at % per_byte + 1))) & mask];
    };
    for (; x < end && x % per_byte != 0; ++x) *out++ = one(x);
    for (; x + per_byte <= end; x += per_byte) {
      const unsigned byte = row[x / per_byte];
      for (int k = 0; k < per_byte; ++k) *out++ = palette_[(byte >> (8 - bits_ * (k + 1))) & mask];
    }
    for (; x < end; ++x) *out++ = one(x);
  }

  Kind kind_;
  int bits_;
  Channel red_, green_, blue_;
  std::uint16_t palette_[256];
};

}  // namespace

std::vector<std::uint8_t> image16_headers(std::int32_t width, std::int32_t height) {
  // A 40-byte header and the 5-6-5 masks, no colour table.
  bmp::Headers headers;
  headers.width = width;
  headers.height = height;  // positive: the rows from the bottom up
  headers.bit_count = 16;
  headers.compression = Compression::BitFields;
  headers.masks = bmp::kMasks565;
  headers.pixel_bytes =
      bmp::row_stride(static_cast<std::uint64_t>(width), 16) * static_cast<std::uint64_t>(height);
  std::vector<std::uint8_t> header;
  header.reserve(Image16::kHeaderSize);
  bmp::write_headers(header, headers);
  return header;
}

Image16::Image16(std::int32_t width, std::int32_t height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      stride_((static_cast<std::size_t>(width_) * 2 + 3) / 4 * 4),
      size_(kHeaderSize + stride_ * static_cast<std::size_t>(height_)) {
  // Kept as 16-bit words so the pixels can be written as such; the header
  // is a whole number of words.
  static_assert(kHeaderSize % 2 == 0);
  // No large-page advice: where freed memory goes back to a host, large
  // pages fault more than they save.
  words_.reset(new (std::nothrow) std::uint16_t[size_ / 2]);
  if (!words_) throw out_of_resources();
  std::memcpy(bytes(), image16_headers(width_, height_).data(), kHeaderSize);
  std::memset(bytes() + kHeaderSize, 0xFF, size_ - kHeaderSize);
}

std::uint16_t Image16::pixel(std::int32_t x, std::int32_t y) const {
  return load16(bytes() + kHeaderSize + static_cast<std::size_t>(height_ - 1 - y) * stride_ +
                static_cast<std::size_t>(x) * 2);
}

std::uint16_t* Image16::row_from_bottom(std::int32_t y) {
  return reinterpret_cast<std::uint16_t*>(bytes() + kHeaderSize + static_cast<std::size_t>(y) * stride_);
}

Rows565 Image16::rows() { return {row_from_bottom(0), width_, height_, stride_ / 2}; }

std::span<const std::uint8_t> Image16::file_bytes() const { return {bytes(), size_}; }

ImageBand::ImageBand(std::int32_t width, std::int32_t most_rows)
    : width_(std::max(width, 0)),
      most_rows_(std::max(most_rows, 0)),
      stride_(bmp::row_stride(static_cast<std::uint64_t>(width_), 16) / 2) {
  pixels_.reset(new (std::nothrow) std::uint16_t[stride_ * static_cast<std::size_t>(most_rows_)]);
  if (!pixels_) throw out_of_resources();
}

void ImageBand::place(std::int32_t top, std::int32_t height) {
  top_ = top;
  height_ = std::clamp(height, 0, most_rows_);
}

Rows565 ImageBand::rows() { return {pixels_.get(), width_, height_, stride_}; }

const std::uint16_t* ImageBand::row(std::int32_t y) const {
  return pixels_.get() + static_cast<std::size_t>(top_ + height_ - 1 - y) * stride_;
}

void ImageBand::fill_white(std::int32_t first, std::int32_t last, std::int32_t left, std::int32_t right) {
  if (left >= right) return;
  const Rows565 r = rows();
  for (std::int32_t y = first; y < last; ++y) {
    std::uint16_t* at = r.row_from_bottom(top_ + height_ - 1 - y);
    std::fill(at + left, at + right, std::uint16_t{0xFFFF});
  }
}

std::span<const std::uint8_t> ImageBand::bytes() const {
  return {reinterpret_cast<const std::uint8_t*>(pixels_.get()),
          stride_ * 2 * static_cast<std::size_t>(height_)};
}

std::uint64_t ImageBand::file_offset(std::int32_t image_height) const {
  // The band's bottom row is stored after the rows below it.
  return Image16::kHeaderSize +
         static_cast<std::uint64_t>(image_height - top_ - height_) * static_cast<std::uint64_t>(stride_) * 2;
}

namespace {

// The part of an image of `width` x `height` that a picture at (x, y)
// covers: columns [left, right), rows [top, bottom).
struct Covered {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool none() const { return left >= right || top >= bottom; }
};

Covered cover(const PictureRows& picture, std::int64_t x, std::int64_t y, std::int32_t width,
              std::int32_t height) {
  if (!picture.has_picture) return {};
  return {std::max<std::int64_t>(x, 0), std::max<std::int64_t>(y, 0),
          std::min<std::int64_t>(x + picture.width, width),
          std::min<std::int64_t>(y + picture.height, height)};
}

PictureRows rows_of(PictureFile& picture) {
  const PictureLayout& l = picture.layout();
  return {picture.has_picture(),
          l.width,
          l.height,
          l.bit_count,
          l.masks,
          picture.palette(),
          [&picture](std::int64_t top, std::int64_t count, std::int32_t first, std::int32_t columns,
                     const PictureFile::RowVisitor& row) {
            picture.visit_rows(top, count, first, columns, row);
          }};
}

}  // namespace

void draw(Rows565 image, const PictureRows& picture, std::int64_t x, std::int64_t y) {
  const Covered c = cover(picture, x, y, image.width, image.height);
  if (c.none()) return;
  const RowConverter converter(picture);
  const auto first = static_cast<std::int32_t>(c.left - x);
  const auto count = static_cast<std::int32_t>(c.right - c.left);
  picture.visit(c.top - y, c.bottom - c.top, first, count,
                [&](std::int64_t row, const std::uint8_t* pixels, std::int32_t offset) {
                  const auto at = static_cast<std::int32_t>(image.height - 1 - (y + row));
                  converter.convert(pixels, offset, count, image.row_from_bottom(at) + c.left);
                });
}

void draw(Image16& image, const PictureRows& picture, std::int64_t x, std::int64_t y) {
  draw(image.rows(), picture, x, y);
}

void draw(Rows565 image, PictureFile& picture, std::int64_t x, std::int64_t y) {
  draw(image, rows_of(picture), x, y);
}

void draw(Image16& image, PictureFile& picture, std::int64_t x, std::int64_t y) {
  draw(image.rows(), rows_of(picture), x, y);
}

}  // namespace ti
