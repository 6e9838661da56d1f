#pragma once
// The report of `check`: as text for a reader, or as one JSON document.
#include <string>

#include "core/jobs/check.h"

namespace cli {

// Where quadrant 1 to 4 lies: "top left" ... "bottom right".
const char* quadrant_place(int quadrant);

std::string check_text(const ti::CheckResult& result, bool with_map);
std::string check_json(const ti::CheckResult& result);

// The text as a JSON string, quotes included, byte for byte: a byte that
// makes no UTF-8 character is written as the lone surrogate U+DC80 + its
// value beyond 0x80 (\udcff for 0xFF), as Python's surrogateescape reads
// names back into their bytes.
std::string json_string(const std::string& text);

}  // namespace cli
