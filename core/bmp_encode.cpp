// Writing a loaded picture back as a BMP file at its own depth.
#include <cstring>

#include "core/bitmap.h"
#include "core/file_io.h"
#include "core/little_endian.h"

namespace ti {
namespace {

// Everything before the pixel rows: file header, information header, masks
// and colour table, with the sizes worked out for `pixel_bytes` of rows.
std::vector<std::uint8_t> encode_headers(const Bitmap& b, std::uint64_t pixel_bytes) {
  const bool core = b.header_kind() == HeaderKind::Core;
  const bool masks = !core && b.bit_count() > 8 && b.compression() == Compression::BitFields;
  const auto& table = b.colour_table();
  const std::size_t headers = 14 + (core ? 12 : 40) + (masks ? 12 : 0) +
                              table.size() * (core ? 3 : 4);
  std::vector<std::uint8_t> out;
  out.reserve(headers);
  out.push_back('B');
  out.push_back('M');
  put32(out, static_cast<std::uint32_t>(headers + pixel_bytes));
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(headers));
  if (core) {
    put32(out, 12);
    put16(out, static_cast<std::uint32_t>(b.width()));
    put16(out, static_cast<std::uint32_t>(b.height()));
    put16(out, 1);
    put16(out, b.bit_count());
  } else {
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(b.width()));
    put32(out, static_cast<std::uint32_t>(b.height()));
    put16(out, 1);
    put16(out, b.bit_count());
    put32(out, static_cast<std::uint32_t>(masks ? Compression::BitFields : Compression::Rgb));
    put32(out, static_cast<std::uint32_t>(pixel_bytes));
    put32(out, static_cast<std::uint32_t>(b.x_pixels_per_metre()));
    put32(out, static_cast<std::uint32_t>(b.y_pixels_per_metre()));
    put32(out, static_cast<std::uint32_t>(table.size()));
    put32(out, b.colours_important());
    if (masks)
      for (const std::uint32_t m : b.masks()) put32(out, m);
  }
  for (const ColourEntry& e : table) {
    out.push_back(e.blue);
    out.push_back(e.green);
    out.push_back(e.red);
    if (!core) out.push_back(e.reserved);
  }
  return out;
}

// Writes the file for a picture that is neither empty nor RLE, handing the
// rows to `write` without copying them when they lie bottom row first.
template <typename Write>
void encode_rows(const Bitmap& b, Write&& write) {
  const std::size_t stride = b.row_stride();
  const std::uint64_t pixel_bytes = stride == 0 ? 0 : static_cast<std::uint64_t>(stride) * b.height();
  const std::vector<std::uint8_t> headers = encode_headers(b, pixel_bytes);
  if (pixel_bytes == 0) {
    write(headers, std::span<const std::uint8_t>());
    return;
  }
  const std::uint8_t* bottom = b.row_from_bottom(0);
  if (b.height() == 1 || b.row_from_bottom(1) == bottom + stride) {
    write(headers, std::span<const std::uint8_t>(bottom, static_cast<std::size_t>(pixel_bytes)));
    return;
  }
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(pixel_bytes));
  for (std::int32_t y = 0; y < b.height(); ++y)
    std::memcpy(rows.data() + static_cast<std::size_t>(y) * stride, b.row_from_bottom(y), stride);
  write(headers, std::span<const std::uint8_t>(rows));
}

}  // namespace

std::vector<std::uint8_t> encode_bitmap(const Bitmap& b) {
  if (b.empty()) return {};
  if (b.is_rle()) return b.file_bytes();
  std::vector<std::uint8_t> out;
  encode_rows(b, [&out](const std::vector<std::uint8_t>& headers, std::span<const std::uint8_t> rows) {
    out.reserve(headers.size() + rows.size());
    out.assign(headers.begin(), headers.end());
    out.insert(out.end(), rows.begin(), rows.end());
  });
  return out;
}

void write_bitmap(const Bitmap& b, AtomicFile& file) {
  if (b.empty() || b.is_rle()) {
    const std::span<const std::uint8_t> pieces[] = {b.file_bytes()};
    file.write(b.empty() ? std::span<const std::span<const std::uint8_t>>() : pieces);
    return;
  }
  encode_rows(b, [&file](const std::vector<std::uint8_t>& headers, std::span<const std::uint8_t> rows) {
    const std::span<const std::uint8_t> pieces[] = {headers, rows};
    file.write(pieces);
  });
}

void save_bitmap(const Bitmap& b, const std::string& path) {
  AtomicFile file(path);
  write_bitmap(b, file);
  file.commit();
}

}  // namespace ti
