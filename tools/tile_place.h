#pragma once
// What `place` says of a tile name, and the name `name` makes for a place.
#include <cstdint>
#include <string>

namespace cli {

// The place as the jobs read it from the name: "NAME: X 37, Z 45, quadrant
// 2 (top right): in image2.bmp at pixel (1200, 4320), cell 5 across and 18
// down"; or the job's message and, on a line of its own, its cause.
// `read` tells whether the name reads.
std::string place_text(const std::string& name, bool& read);

}  // namespace cli
