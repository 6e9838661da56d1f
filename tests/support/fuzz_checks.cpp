/*
 * Runs arbitrary bytes through the BMP code and the tile-name rules and reports the first
 * disagreement as text, an empty text meaning none was found. The bitmap check decodes the bytes
 * with the whole-file reference, examines and draws the result, saves it, puts the same bytes
 * through PictureFile, and then loads the saved bytes again. Each stage leans on the one before:
 * sizes are checked before rows are read, and found equal before rows are compared. The tile check
 * compares the core's reading of a path with the reference's, then tests the helpers that build
 * save paths.
 */
#include "support/fuzz_checks.h"

#include <cstring>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "core/bmp/image16.h"
#include "core/files/paths.h"
#include "core/grid/fonctions_images.h"
#include "core/messages.h"
#include "reference/bitmap.h"
#include "reference/tile_rules.h"

namespace ti::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Small, with an odd width so that its rows are padded.
constexpr std::int32_t kSurfaceWidth = 37;
constexpr std::int32_t kSurfaceHeight = 29;

// However hostile the header, a picture costs no more memory than this
// beyond what its file could plausibly describe.
constexpr std::uint64_t kDecodedBase = 128ull << 20;
// Added to the base for each byte of the file: an RLE file of 1 KiB may decode to 128 MiB + 4 MiB.
constexpr std::uint64_t kDecodedPerFileByte = 4096;
// Counted in decoded pixel bytes; an RLE picture above it is not loaded a second time.
constexpr std::uint64_t kReloadLimit = 1ull << 20;

// Top-left corners that try the clipping at each edge: inside, flush with the bottom right, one
// pixel left showing in each corner, just outside, centred and very far off. A picture 10 wide
// gives x = 27 when flush right, -9 with one column showing and -10 with none.
std::vector<std::pair<std::int64_t, std::int64_t>> positions(const Bitmap& b) {
  const std::int64_t w = b.width(), h = b.height(), W = kSurfaceWidth, H = kSurfaceHeight;
  // A quarter of the 64-bit range, so that adding a picture's or surface's size to it cannot
  // overflow.
  constexpr std::int64_t far = std::numeric_limits<std::int64_t>::max() / 4;
  return {{0, 0},         {3, 2},         {W - w, H - h}, {1 - w, 1 - h}, {W - 1, H - 1},
          {1 - w, H - 1}, {W - 1, 1 - h}, {-w, 0},        {0, H},         {(W - w) / 2, (H - h) / 2},
          {-far, 0},      {0, far}};
}

// The picture drawn at each position onto a fresh white surface, the
// surfaces' files one after another. With `failure`, also whether anything
// outside the picture's place changed.
Bytes drawings(const Bitmap& b, std::string* failure = nullptr) {
  // 37 pixels of two bytes take 74 bytes, padded to 76.
  constexpr std::size_t stride = (kSurfaceWidth * 2 + 3) / 4 * 4;
  Bytes out;
  for (const auto& [x, y] : positions(b)) {
    Image16 surface(kSurfaceWidth, kSurfaceHeight);
    draw(surface, b, x, y);
    const auto file = surface.file_bytes();
    out.insert(out.end(), file.begin(), file.end());
    // Only the first failure is kept; later positions are still drawn into the result but no
    // longer examined.
    if (!failure || !failure->empty()) continue;
    for (std::int32_t py = 0; py < kSurfaceHeight && failure->empty(); ++py) {
      const std::uint8_t* row =
          file.data() + Image16::kHeaderSize + static_cast<std::size_t>(kSurfaceHeight - 1 - py) * stride;
      // Surface rows are stored bottom row first, while py and y count from the top. Subtracting,
      // rather than adding the height to y, keeps the test in step with the one for columns.
      const bool row_inside = py >= y && py - y < b.height();
      for (std::int32_t px = 0; px < kSurfaceWidth; ++px) {
        if (row_inside && px >= x && px - x < b.width()) continue;
        // An untouched white pixel has both of its bytes at FF.
        if (row[2 * px] != 0xFF || row[2 * px + 1] != 0xFF) {
          *failure = "drawing at (" + std::to_string(x) + ", " + std::to_string(y) + ") changed pixel (" +
                     std::to_string(px) + ", " + std::to_string(py) + ") outside the picture";
          break;
        }
      }
    }
  }
  return out;
}

std::size_t used_row_bytes(const Bitmap& b) {
  // Bits rounded up to whole bytes, without the row's padding: 37 pixels of 1 bit use 5 bytes of a
  // stride of 8. The product is taken in 64 bits because a wide row's bit count can pass 32.
  return (static_cast<std::uint64_t>(b.width()) * b.bit_count() + 7) / 8;
}

// Both pictures must already be known to have the same size and depth, since only the first one's
// are used to walk the rows. Padding is left out of the comparison.
bool same_rows(const Bitmap& a, const Bitmap& b) {
  const std::size_t used = used_row_bytes(a);
  if (used == 0) return true;
  for (std::int32_t y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row_from_bottom(y), b.row_from_bottom(y), used) != 0) return false;
  return true;
}

bool same_table(const Bitmap& a, const Bitmap& b) {
  const auto &ta = a.colour_table(), &tb = b.colour_table();
  if (ta.size() != tb.size()) return false;
  for (std::size_t i = 0; i < ta.size(); ++i)
    if (ta[i].blue != tb[i].blue || ta[i].green != tb[i].green || ta[i].red != tb[i].red ||
        ta[i].reserved != tb[i].reserved)
      return false;
  return true;
}

// There is no default case, so a compiler can warn when a status is added to the enumeration but
// not here.
bool known_status(DecodeStatus s) {
  switch (s) {
    case DecodeStatus::Ok:
    case DecodeStatus::ShortRead:
    case DecodeStatus::NotValid:
    case DecodeStatus::TooLarge: return true;
  }
  return false;
}

// What a loaded picture must satisfy on its own.
std::string shape_failure(const Bitmap& b, std::size_t file_size) {
  const int bits = b.bit_count();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return "loaded at " + std::to_string(bits) + " bits a pixel";
  // Comes before the stride test, which converts the width to an unsigned number.
  if (b.width() < 0 || b.height() < 0) return "loaded with a negative size";
  if (b.row_stride() % 4 != 0 || b.row_stride() < used_row_bytes(b)) return "rows of the wrong stride";
  // At most 2, 16 or 256 entries. The depth is tested first because shifting a 32-bit value by 32
  // is undefined.
  if (bits <= 8 && b.colour_table().size() > (1u << bits))
    return "a colour table longer than the depth allows";
  const std::uint64_t pixel_bytes = b.row_stride() * static_cast<std::uint64_t>(b.height());
  // Uncompressed rows are read in place from the file's own bytes, so they can never need more
  // than it holds.
  if (!b.is_rle() && pixel_bytes > file_size) return "uncompressed pixels beyond the file";
  if (b.is_rle() && pixel_bytes > kDecodedBase + kDecodedPerFileByte * file_size)
    return "an RLE picture far larger than its stream";
  return {};
}

// The same bytes read as a PictureFile, whole and a piece at a time: the
// same status, and for a picture the same bytes saved and the same drawings
// (straight from the file).
std::string streaming_failure(std::span<const std::uint8_t> bytes, DecodeStatus status, const Bitmap& b,
                              const Bytes& saved) {
  for (const bool piecewise : {false, true}) {
    const std::string how = piecewise ? " (read piecewise)" : " (read whole)";
    PictureFile p;
    // Each pass hands over a fresh copy, since the picture takes its bytes with it.
    const DecodeStatus streamed = open_bytes(p, Bytes(bytes.begin(), bytes.end()), piecewise);
    // Only a loaded picture that could not get its memory fails where the
    // file, which needs none, does not.
    if (streamed != status && !(status == DecodeStatus::TooLarge && streamed == DecodeStatus::Ok))
      return "read as a picture file, another status" + how;
    // A refused file has only its status to compare, and that is still done for both ways of
    // reading.
    if (status != DecodeStatus::Ok) continue;
    if (p.has_picture() == b.empty()) return "read as a picture file, empty where the bitmap is not" + how;
    Bytes written;
    p.save([&written](std::span<const std::uint8_t> piece) {
      written.insert(written.end(), piece.begin(), piece.end());
    });
    // For an empty picture the caller passes no saved bytes, so saving must produce none.
    if (written != saved) return "saved from the picture file, other bytes" + how;
    if (p.saved_size() != written.size()) return "the picture file's saved size is not what it saves" + how;
    if (b.empty()) continue;
    for (const auto& [x, y] : positions(b)) {
      // New surfaces for each position, so a difference belongs to the position named in the
      // message.
      Image16 loaded(kSurfaceWidth, kSurfaceHeight), streamed_in(kSurfaceWidth, kSurfaceHeight);
      draw(loaded, b, x, y);
      draw(streamed_in, p, x, y);
      if (!std::equal(loaded.file_bytes().begin(), loaded.file_bytes().end(),
                      streamed_in.file_bytes().begin(), streamed_in.file_bytes().end()))
        return "drawn from the picture file at (" + std::to_string(x) + ", " + std::to_string(y) +
               "), other pixels" + how;
    }
  }
  return {};
}

}  // namespace

BitmapOutcome check_bitmap_bytes(std::span<const std::uint8_t> bytes) {
  BitmapOutcome out;
  try {
    Bitmap b;
    // Decoding takes over the buffer it is given, and the original bytes are needed again for the
    // comparisons below.
    out.status = b.decode(Bytes(bytes.begin(), bytes.end()));
    if (!known_status(out.status)) {
      out.failure = "an unknown status";
      return out;
    }
    if (out.status != DecodeStatus::Ok) {
      if (!b.empty()) out.failure = "a failed load left a picture";
      if (out.failure.empty()) out.failure = streaming_failure(bytes, out.status, b, {});
      return out;
    }
    // Only a zero-length file may load as no picture; for other bytes, success must bring a
    // picture.
    if (b.empty() != bytes.empty()) {
      out.failure = bytes.empty() ? "a zero-length file loaded as a picture" : "a file loaded as no picture";
      return out;
    }
    if (b.empty()) {
      if (!encode_bitmap(b).empty()) out.failure = "an empty picture saved as bytes";
      if (out.failure.empty()) out.failure = streaming_failure(bytes, out.status, b, {});
      return out;
    }
    if (std::string f = shape_failure(b, bytes.size()); !f.empty()) {
      out.failure = f;
      return out;
    }
    // Kept as the yardstick for the two reloads at the end.
    const Bytes drawn = drawings(b, &out.failure);
    if (!out.failure.empty()) return out;

    const Bytes saved = encode_bitmap(b);
    if (b.is_rle() && !std::equal(saved.begin(), saved.end(), bytes.begin(), bytes.end())) {
      out.failure = "an RLE picture was not saved as its own bytes";
      return out;
    }
    out.failure = streaming_failure(bytes, out.status, b, saved);
    if (!out.failure.empty()) return out;
    // Loading the same bytes again proves little more and costs as much as the
    // first load: for a large RLE picture, its own bytes back are enough.
    if (b.is_rle() && b.row_stride() * static_cast<std::uint64_t>(b.height()) > kReloadLimit) return out;
    Bitmap again;
    const DecodeStatus reloaded = again.decode(Bytes(saved));
    if (reloaded != DecodeStatus::Ok) {
      out.failure =
          "the saved picture does not load (status " + std::to_string(static_cast<int>(reloaded)) + ")";
      return out;
    }
    // An RLE picture keeps its file and so its header; anything else is written with a core or a 40-byte
    // header.
    const HeaderKind kind =
        b.is_rle() || b.header_kind() == HeaderKind::Core ? b.header_kind() : HeaderKind::Info;
    if (again.empty() || again.width() != b.width() || again.height() != b.height() ||
        again.bit_count() != b.bit_count() || again.compression() != b.compression() ||
        again.header_kind() != kind) {
      out.failure = "saved and loaded again, the picture changed its size, depth, compression or header";
      return out;
    }
    // Outside RLE the headers are written anew from the layout, so these fields survive only if
    // saving carries them over.
    if (again.masks() != b.masks() || !same_table(again, b) ||
        again.x_pixels_per_metre() != b.x_pixels_per_metre() ||
        again.y_pixels_per_metre() != b.y_pixels_per_metre() ||
        again.colours_important() != b.colours_important()) {
      out.failure = "saved and loaded again, the picture changed its masks, table or fields";
      return out;
    }
    // The sizes and depths were found equal above, so each row number is valid in both pictures.
    if (!same_rows(again, b)) {
      out.failure = "saved and loaded again, the picture changed its pixels";
      return out;
    }
    if (drawings(again) != drawn) {
      out.failure = "saved and loaded again, the picture draws differently";
      return out;
    }
    // A load over a bitmap that held another picture keeps nothing of it.
    again.decode(Bytes(bytes.begin(), bytes.end()));
    if (drawings(again) != drawn) out.failure = "a load over another picture draws differently";
  } catch (const std::exception& e) {
    out.failure = std::string("an exception escaped: ") + e.what();
  }
  return out;
}

namespace {

// Reads four bytes, least significant first, which the caller must have available: 01 00 00 00 is
// 1 and FF FF FF FF is -1.
std::int32_t int32_at(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return static_cast<std::int32_t>(v);
}

}  // namespace

// The lowest bit of the first byte picks the separator and the remaining bytes are the path. The
// first eight of those also serve as X and Z for the quadrant comparison, so one input exercises
// both rules.
std::string check_tile_rules(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  const char separator = bytes[0] & 1 ? '\\' : '/';
  const std::string path(bytes.begin() + 1, bytes.end());
  try {
    // One byte for the separator and four each for X and Z.
    if (bytes.size() >= 9) {
      const std::int32_t X = int32_at(bytes.data() + 1), Z = int32_at(bytes.data() + 5);
      if (numero_image(X, Z) != reference_quadrant(X, Z))
        return "numero_image(" + std::to_string(X) + ", " + std::to_string(Z) + ") is wrong";
    }

    const TileReading expected = reference_tile_reading(path, separator);
    // No readable name gives -1 for either, so a value written before a refusal shows up below.
    std::int32_t X = -1, Z = -1;
    std::string message;
    bool read = true;
    try {
      extraire_coordonnees(path, X, Z, separator);
    } catch (const ConvertError& e) {
      read = false;
      message = e.what();
    }
    if (read != expected.position.has_value())
      return read ? "a name read that should not" : "a name refused that should read";
    if (!read) {
      // The message is shown as C text: a NUL in a path (no file system has one) ends it there.
      const std::string shown = expected.message.substr(0, expected.message.find('\0'));
      if (message != shown) return "refused with \"" + message + "\" instead of \"" + shown + "\"";
      if (X != -1 || Z != -1) return "a refusal still delivered X or Z";
    } else {
      if (std::pair{X, Z} != *expected.position) return "read as the wrong position";
      // The largest index is 2147483647, which splits into X 63 and Z 33554431.
      if (X < 0 || X > 63 || Z < 0 || Z > 33554431) return "a position outside what a name can give";
      const std::int32_t q = numero_image(X, Z);
      if (q < 1 || q > 4) return "a read name outside every quadrant";
      // What sorting writes the tile under stays inside its quadrant folder.
      const std::string bare = bare_name(path, separator);
      // The bare name must be exactly the end of the path. Its length is compared first, as the
      // subtraction would otherwise wrap round.
      if (bare.empty() || bare == "." || bare == ".." || bare.find(separator) != std::string::npos ||
          path.size() < bare.size() || path.compare(path.size() - bare.size(), bare.size(), bare) != 0)
        return "a read name whose bare name \"" + bare + "\" could leave its folder";
    }

    // Tested for every path, whether or not it read as a tile: with "/" as separator, " a " must
    // give "a/".
    const std::string folder = save_folder(path, separator);
    const std::string trimmed = trim(path);
    if (folder != trimmed + separator) return "the save folder is not the trimmed folder and a separator";
    if (!trimmed.empty() && (static_cast<unsigned char>(trimmed.front()) <= 32 ||
                             static_cast<unsigned char>(trimmed.back()) <= 32))
      return "trimming left a blank or control character at an end";
    // A path of blanks alone trims to nothing, which is found in any text and so passes.
    if (path.find(trimmed) == std::string::npos) return "trimming changed the text inside";
  } catch (const std::exception& e) {
    return std::string("an exception escaped: ") + e.what();
  }
  return {};
}

}  // namespace ti::fuzz
