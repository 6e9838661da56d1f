// Writing a loaded picture back as a BMP file at its own depth, with the
// headers the core's saving writes.
#include <cstring>
#include <span>

#include "core/bmp/bmp_format.h"
#include "core/files/file_io.h"
#include "reference/bitmap.h"

namespace ti {
namespace {

// Everything before the pixel rows of a loaded picture, its table included.
std::vector<std::uint8_t> encode_headers(const Bitmap& b) {
  std::vector<std::uint8_t> out;
  bmp::write_headers(out, saved_headers(b.layout()));
  const bool core = b.header_kind() == HeaderKind::Core;
  for (const ColourEntry& e : b.colour_table()) {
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
  const std::uint64_t pixel_bytes = b.layout().pixel_bytes();
  const std::vector<std::uint8_t> headers = encode_headers(b);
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

void save_image(const Image16& image, const std::string& path) {
  AtomicFile file(path);
  const std::span<const std::uint8_t> pieces[] = {image.file_bytes()};
  file.write(pieces);
  file.commit();
}

}  // namespace ti
