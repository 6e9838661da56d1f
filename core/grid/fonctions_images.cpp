#include "core/grid/fonctions_images.h"

#include "core/grid/grid.h"
#include "core/messages.h"

namespace ti {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "$" followed by hexadecimal digits, read as a signed 64-bit integer; up to
// sixteen digits from the first non-zero one, the top bit giving a negative.
std::int64_t read_tile_code(const std::string& text) {
  const std::string shown = "$" + text;
  if (text.empty()) throw not_an_integer(shown);
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = hex_digit(c);
    if (digit < 0 || value > 0x0FFFFFFFFFFFFFFFull) throw not_an_integer(shown);
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return static_cast<std::int64_t>(value);
}

// Decimal digits only, 0 to 2147483647, leading zeros allowed.
std::int32_t read_tile_index(const std::string& text) {
  if (text.empty()) throw not_an_integer(text);
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') throw not_an_integer(text);
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) throw not_an_integer(text);
  }
  return static_cast<std::int32_t>(value);
}

// The ignored character is one letter, whatever its length in UTF-8. Bytes
// that do not make a whole UTF-8 letter (a name in an older 8-bit encoding)
// are letters of one byte each, so none is taken with the letter before it.
std::size_t last_letter_size(const std::string& text) {
  const auto byte = [&text](std::size_t from_end) {
    return static_cast<unsigned char>(text[text.size() - 1 - from_end]);
  };
  std::size_t continuations = 0;
  while (continuations < 3 && continuations < text.size() && (byte(continuations) & 0xC0) == 0x80)
    ++continuations;
  if (continuations == 0 || continuations == text.size()) return text.empty() ? 0 : 1;
  const unsigned char lead = byte(continuations);
  const std::size_t length = (lead & 0xE0) == 0xC0   ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
  return length == continuations + 1 ? length : 1;
}

}  // namespace

void extraire_coordonnees(const std::string& path, std::int32_t& X, std::int32_t& Z, char separator) {
  // The folders go first, so that a "." in a folder name cuts nothing.
  std::string name = bare_name(path, separator);
  if (const auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
  name.erase(name.size() - last_letter_size(name));

  const std::string decimal = std::to_string(read_tile_code(name));
  const std::int32_t index = read_tile_index(decimal.size() > 6 ? decimal.substr(6) : "");
  X = index % kGridSide;
  Z = index / kGridSide;
}

std::int32_t numero_image(std::int32_t X, std::int32_t Z) {
  // Only X is held to the grid: a Z above it still counts as top.
  if (X < 0 || X >= kGridSide) return 0;
  return quadrant_at(X >= kTilesPerSide, Z >= kTilesPerSide);
}

}  // namespace ti
