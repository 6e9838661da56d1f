#pragma once
// A small valid tile of every kind the loader takes, built from bytes: what
// the robustness tests break in every way they can, and what the fuzzers
// start from.
#include <cstddef>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace ti::test {

struct KindFixture {
  std::string name;  // e.g. "Info8Rle", "TopDownV5_32"
  BmpFile layout;    // how it was built, to vary a field and build again
  Bytes bytes;       // layout.bytes()
  bool rle = false;
  std::size_t pixels_at = 0;  // where the pixel data (or the RLE stream) begins
  std::size_t table_at = 0;   // where the colour table would begin
};

// 5 x 3 pixels (an odd width, so every depth pads its rows), distinct
// colours, every header size, depth and compression the loader takes, rows
// stored bottom up and top down.
std::vector<KindFixture> tiles_of_every_kind();

// One kind by name; throws when there is none.
KindFixture tile_of_kind(const std::string& name);

// Every kind again at the edges of its size: no columns, no rows, one of
// each, rows the other way round; the RLE kinds also with a delta past the
// row before their runs. Named after the kind, e.g. "Info8Rle-width0".
std::vector<std::pair<std::string, Bytes>> tiles_at_the_edges();

// The fixture's pixel data for a depth and compression: rows for
// uncompressed and bit-field pictures, a stream with runs, absolute runs, a
// delta and both end markers for RLE8 and RLE4. Depths the loader refuses
// get a few arbitrary bytes a row.
void fill_fixture(BmpFile& file, int bits, std::uint32_t compression);

}  // namespace ti::test
