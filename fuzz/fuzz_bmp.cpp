// Any bytes as a tile: they load or fail with one of the loader's statuses,
// and a loaded picture draws safely and survives being saved and loaded again.
#include <cstdio>
#include <cstdlib>

#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ti::fuzz::BitmapOutcome outcome = ti::fuzz::check_bitmap_bytes({data, size});
  if (!outcome.failure.empty()) {
    std::fprintf(stderr, "bitmap check failed: %s\n", outcome.failure.c_str());
    std::abort();
  }
  return 0;
}
