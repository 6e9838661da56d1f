#pragma once
// What must hold for any bytes at all, shared by the fuzz targets and the
// robustness tests: an empty text means every property held, anything else
// says which one broke. The programs' code is held to the references of
// tests/reference.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/bmp/picture_file.h"

namespace ti::fuzz {

struct BitmapOutcome {
  DecodeStatus status = DecodeStatus::Ok;
  std::string failure;
};

// Loads the bytes as a picture. It either loads or fails with one of the
// loader's statuses and leaves nothing behind; a loaded picture draws onto a
// small 16-bit image at its corners and edges, and saved and loaded again it
// gives the same depth, table, masks and pixels (an RLE picture its very bytes).
// Read as a PictureFile, whole and a piece at a time, the bytes give the same
// status, and a picture the same saved bytes and the same drawings.
BitmapOutcome check_bitmap_bytes(std::span<const std::uint8_t> bytes);

// The first byte picks the separator ("\" when odd, "/" otherwise), the rest
// is a tile path. Reading X and Z agrees with a reference reading of the same
// rules, a refusal is the conversion error and nothing else, a read name
// gives a quadrant and a bare name that stays inside its folder, and the
// save folder is trimmed and ends in the separator. With nine bytes or more,
// bytes 1 to 8 are also a position (X, Z) for numero_image.
std::string check_tile_rules(std::span<const std::uint8_t> bytes);

}  // namespace ti::fuzz
