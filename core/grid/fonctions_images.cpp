#include "core/grid/fonctions_images.h"

#include <cstdio>

#include "core/grid/grid.h"

namespace ti {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The letter of `text` at byte `at`, as a cause names it: a blank, a control
// character by its code, any other letter whole (all the bytes of its UTF-8).
std::string letter_at(const std::string& text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte == ' ') return "a blank";
  if (byte < 0x20 || byte == 0x7F) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", byte);
    return std::string("the control character ") + code;
  }
  std::size_t size = 1;
  while (at + size < text.size() && (static_cast<unsigned char>(text[at + size]) & 0xC0) == 0x80 && size < 4)
    ++size;
  return quoted(text.substr(at, byte >= 0xC0 ? size : 1));
}

// Causes of the two readings' failures, named after the steps a user reads
// the rule in: 1 the file name, 2 cut at its first ".", 3 its last letter
// dropped, 4 the code in hexadecimal, 5 the tile index in decimal.
std::string rule_step(int step, const std::string& what) {
  return "name rule, step " + std::to_string(step) + ": " + what;
}

// Whether the file name is one a mosaic writes: a mosaic saved among the
// tiles is listed by the next scan of their folder.
bool is_image_name(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (int quadrant = 1; quadrant <= 4; ++quadrant)
    if (name == image_file_name(quadrant)) return true;
  return false;
}

// "$" followed by hexadecimal digits, read as a signed 64-bit integer; up to
// sixteen digits from the first non-zero one, the top bit giving a negative.
std::optional<std::int64_t> read_tile_code(const std::string& text, const std::string& file_name,
                                           char separator, NameReading& r) {
  const std::string shown = "$" + text;
  if (text.empty()) {
    r.error = not_an_integer(
        shown, file_name.empty()
                   ? rule_step(1, "the path names no file: nothing follows its last separator")
                   : rule_step(4, "nothing is left of " + quoted(file_name) +
                                      " to read in hexadecimal once it is cut at its first '.' and "
                                      "its last letter dropped"));
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) {
      const char c = text[i];
      const bool other_separator = (c == '/' || c == '\\') && c != separator;
      r.error = not_an_integer(
          shown,
          rule_step(
              4,
              quoted(text) + ", what is left of " + quoted(file_name) + " to read in hexadecimal, holds " +
                  letter_at(text, i) + ", which is no hexadecimal digit" +
                  (other_separator ? std::string(" (only '") + separator + "' separates folders here)"
                   : is_image_name(file_name) ? " (a mosaic writes image1.bmp to image4.bmp: saved among the "
                                                "tiles, they are listed with them)"
                                              : std::string())));
      return std::nullopt;
    }
    if (value > 0x0FFFFFFFFFFFFFFFull) {
      r.error = not_an_integer(shown,
                               rule_step(4, quoted(text) + " has more than 16 hexadecimal digits from its "
                                                           "first non-zero one: a tile code has 16 at most"));
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return static_cast<std::int64_t>(value);
}

// The decimal form less its first six characters: digits only, 0 to
// 2147483647, leading zeros allowed.
std::optional<std::int32_t> read_tile_index(const std::string& code, const std::string& decimal,
                                            NameReading& r) {
  const std::string text = decimal.size() > 6 ? decimal.substr(6) : "";
  const auto code_is = [&] {
    return "the tile code " + code + " is " + decimal + " in decimal" +
           (decimal[0] == '-' ? " (sixteen digits from 8 up make a negative code)" : "");
  };
  if (text.empty()) {
    r.error = not_an_integer(
        text, rule_step(5, code_is() + ": six characters or fewer leave nothing once the first six are "
                                       "dropped (the smallest code that reads is F4240, 1000000)"));
    return std::nullopt;
  }
  std::int64_t value = 0;
  // Past its first character a decimal form holds only digits.
  for (std::size_t i = 0; i < text.size() && value <= INT32_MAX; ++i) value = value * 10 + (text[i] - '0');
  if (value > INT32_MAX) {
    r.error = not_an_integer(text, rule_step(5, code_is() + "; what follows its first six characters, " +
                                                    text + ", is above 2147483647, the largest tile index"));
    return std::nullopt;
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

NameReading read_tile_name(const std::string& path, char separator) {
  NameReading r;
  // The folders go first, so that a "." in a folder name cuts nothing.
  const std::string file_name = bare_name(path, separator);
  std::string name = file_name;
  if (const auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
  name.erase(name.size() - last_letter_size(name));

  const std::optional<std::int64_t> code = read_tile_code(name, file_name, separator, r);
  if (!code) return r;
  const std::size_t zeros = name.find_first_not_of('0');
  const std::string written = zeros == std::string::npos ? "0" : name.substr(zeros);
  const std::optional<std::int32_t> index = read_tile_index(written, std::to_string(*code), r);
  if (!index) return r;
  r.index = *index;
  r.X = *index % kGridSide;
  r.Z = *index / kGridSide;
  return r;
}

void extraire_coordonnees(const std::string& path, std::int32_t& X, std::int32_t& Z, char separator) {
  const NameReading r = read_tile_name(path, separator);
  if (r.error) throw *r.error;
  X = r.X;
  Z = r.Z;
}

std::int32_t numero_image(std::int32_t X, std::int32_t Z) {
  // Only X is held to the grid: a Z above it still counts as top.
  if (X < 0 || X >= kGridSide) return 0;
  return quadrant_at(X >= kTilesPerSide, Z >= kTilesPerSide);
}

bool valid_name_prefix(const std::string& prefix) {
  if (prefix.size() != 6 || prefix[0] == '0') return false;
  for (const char c : prefix)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string tile_file_name(std::int32_t index, const std::string& prefix, const std::string& ignored) {
  std::string digits = std::to_string(index);
  if (digits.size() < kIndexDigits) digits.insert(0, kIndexDigits - digits.size(), '0');
  // Six digits and at most ten: below 2 to the power 63.
  const unsigned long long code = std::stoull(prefix + digits);
  char hex[24];
  std::snprintf(hex, sizeof hex, "%llX", code);
  return hex + ignored + ".bmp";
}

}  // namespace ti
