// Writing a loaded picture back as a BMP file at its own depth.
#include <cstring>

#include "core/bitmap.h"
#include "core/bmp_format.h"
#include "core/file_io.h"

namespace ti {
namespace {

// The headers of a picture that is neither empty nor RLE, with a table of
// `table_entries` entries and `pixel_bytes` of rows.
bmp::Headers saved_headers(const PictureLayout& l, std::uint64_t table_entries, std::uint64_t pixel_bytes) {
  bmp::Headers h;
  h.width = l.width;
  h.height = l.height;
  h.bit_count = l.bit_count;
  h.pixel_bytes = pixel_bytes;
  if (l.header_kind == HeaderKind::Core) {
    h.kind = HeaderKind::Core;
    h.table_bytes = table_entries * bmp::kCoreEntrySize;
    return h;
  }
  const bool masks = l.bit_count > 8 && l.compression == Compression::BitFields;
  h.compression = masks ? Compression::BitFields : Compression::Rgb;
  h.x_pixels_per_metre = l.x_pixels_per_metre;
  h.y_pixels_per_metre = l.y_pixels_per_metre;
  h.colours_used = static_cast<std::uint32_t>(table_entries);
  h.colours_important = l.colours_important;
  if (masks) h.masks = l.masks;
  h.table_bytes = table_entries * bmp::kInfoEntrySize;
  return h;
}

// The file header, information header and masks; the table itself follows
// them.
std::vector<std::uint8_t> encode_headers(const PictureLayout& l, std::uint64_t table_entries,
                                         std::uint64_t pixel_bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(bmp::kFileHeaderSize + bmp::kInfoHeaderSize + bmp::kMasksSize);
  bmp::write_headers(out, saved_headers(l, table_entries, pixel_bytes));
  return out;
}

std::uint64_t pixel_bytes_of(const PictureLayout& l) {
  return l.stride == 0 ? 0 : l.stride * static_cast<std::uint64_t>(l.height);
}

// Everything before the pixel rows of a loaded picture, its table included.
std::vector<std::uint8_t> encode_headers(const Bitmap& b, std::uint64_t pixel_bytes) {
  const auto& table = b.colour_table();
  std::vector<std::uint8_t> out = encode_headers(b.layout(), table.size(), pixel_bytes);
  const bool core = b.header_kind() == HeaderKind::Core;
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
  const std::uint64_t pixel_bytes = pixel_bytes_of(b.layout());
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

// Rows stored top down are written bottom up in pieces of about this size.
constexpr std::size_t kReversedPiece = 1u << 20;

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

std::uint64_t PictureFile::saved_size() const {
  if (empty_) return 0;
  if (layout_.is_rle()) return layout_.file_size;
  const bmp::Headers h = saved_headers(layout_, layout_.table_entries, pixel_bytes_of(layout_));
  return bmp::headers_size(h) + h.table_bytes + h.pixel_bytes;
}

// The same bytes as encode_bitmap: the headers worked out anew, the table as
// the file has it, the rows bottom row first.
void PictureFile::save(const Sink& write) {
  if (empty_) return;
  const PictureLayout& l = layout_;
  if (l.is_rle()) {
    copy_range(0, l.file_size, write);
    return;
  }
  const std::uint64_t pixel_bytes = pixel_bytes_of(l);
  write(encode_headers(l, l.table_entries, pixel_bytes));
  copy_range(l.table_at, l.table_entries * l.entry_size, write);
  if (pixel_bytes == 0) return;
  if (!l.top_down || l.height == 1) {
    copy_range(l.pixels_at, pixel_bytes, write);
    return;
  }
  const std::uint64_t stride = l.stride;
  if (stride > kReversedPiece) {
    for (std::int64_t s = l.height - 1; s >= 0; --s)
      copy_range(l.pixels_at + static_cast<std::uint64_t>(s) * stride, stride, write);
    return;
  }
  const auto per_piece = static_cast<std::int64_t>(kReversedPiece / stride);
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
