/*
 * Reads a tile name with plain string steps: the path is cut to its name, the name converted from
 * hexadecimal, and the tail of its decimal form split into X and Z. A failure in either conversion
 * comes back as a message in place of a position. The quadrant lookup stands apart, and neither
 * function keeps state.
 */
#include "reference/tile_rules.h"

#include <charconv>

namespace ti {
namespace {

// Where the last letter of the text begins, reading from the front: a whole
// UTF-8 letter is one letter, any other byte a letter of its own.
std::size_t last_letter_start(const std::string& text) {
  std::size_t at = 0, last = 0;
  while (at < text.size()) {
    last = at;
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xC0 && lead < 0xE0   ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF8 ? 4
                                                             : 1;
    std::size_t whole = 1;
    while (whole < length && at + whole < text.size() &&
           (static_cast<unsigned char>(text[at + whole]) & 0xC0) == 0x80)
      ++whole;
    // A letter cut short counts its lead byte alone and the scan resumes at the next byte, so a
    // name ending in E2 82 loses only the 82.
    at += whole == length ? length : 1;
  }
  return last;
}

}  // namespace

TileReading reference_tile_reading(const std::string& path, char separator) {
  const std::size_t cut = path.rfind(separator);
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  name = name.substr(0, name.find('.'));
  name.resize(last_letter_start(name));

  const auto refusal = [](const std::string& text) {
    return TileReading{std::nullopt, "'" + text + "' is not a valid integer value"};
  };
  std::uint64_t code = 0;
  const char* end = name.data() + name.size();
  const auto hex = std::from_chars(name.data(), end, code, 16);
  if (name.empty() || hex.ec != std::errc() || hex.ptr != end) return refusal("$" + name);

  const std::string decimal = std::to_string(static_cast<std::int64_t>(code));
  // For "5F5E141a.bmp" the code 5F5E141 is 100000065, which leaves "065", index 65, and so X 1 and
  // Z 1.
  const std::string rest = decimal.size() > 6 ? decimal.substr(6) : "";
  std::int32_t index = 0;
  const char* rest_end = rest.data() + rest.size();
  const auto dec = std::from_chars(rest.data(), rest_end, index, 10);
  if (rest.empty() || rest[0] == '-' || dec.ec != std::errc() || dec.ptr != rest_end) return refusal(rest);
  return TileReading{std::pair{index % 64, index / 64}, {}};
}

std::int32_t reference_quadrant(std::int32_t X, std::int32_t Z) {
  if (X < 0 || X > 63) return 0;
  const bool top = Z >= 32;
  return X < 32 ? (top ? 1 : 3) : (top ? 2 : 4);
}

}  // namespace ti
