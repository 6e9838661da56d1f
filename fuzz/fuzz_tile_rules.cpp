// Any text as a tile path: the tile rules read it or refuse it exactly as
// their reference reading does, and never by anything but the conversion error.
#include <cstdio>
#include <cstdlib>

#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = ti::fuzz::check_tile_rules({data, size});
  if (!failure.empty()) {
    std::fprintf(stderr, "tile rules check failed: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
