#pragma once
// The report of `check`: as text for a reader, or as one JSON document.
#include <string>

#include "core/jobs/check.h"

namespace cli {

// Where quadrant 1 to 4 lies: "top left" ... "bottom right".
const char* quadrant_place(int quadrant);

std::string check_text(const ti::CheckResult& result, bool with_map);
std::string check_json(const ti::CheckResult& result);

// The text as a JSON string, quotes included; bytes that make no UTF-8
// character become U+FFFD.
std::string json_string(const std::string& text);

}  // namespace cli
