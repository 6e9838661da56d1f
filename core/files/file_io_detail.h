#pragma once
// What the platforms' halves of file_io share: the temporaries' names and the
// sizes that reads, writes and comparisons are done in.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace ti::detail {

// Whether the writer may use unnamed temporaries where the folder holds them
// (use_unnamed_temporaries).
bool unnamed_temporaries_wanted();

// Temporaries have a short name of their own, whatever the target's: any
// name the file system takes for a target leaves room for them.
inline constexpr char kTemporaryPrefix[] = ".ti-";
inline constexpr char kTemporarySuffix[] = ".tmp";
inline constexpr std::size_t kTemporaryDigits = 12;
inline constexpr int kTemporaryAttempts = 100;

// A name for a new temporary, another at every call.
std::string temporary_name();

// Whether `name` has the form temporary_name() gives, the digits in either
// case: nothing else is ever taken for a temporary.
template <typename Char>
bool is_temporary_name(std::basic_string_view<Char> name) {
  constexpr std::size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
  if (name.size() != prefix + kTemporaryDigits + suffix) return false;
  const auto is = [&](std::size_t at, const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (name[at + i] != static_cast<Char>(text[i])) return false;
    return true;
  };
  const auto hex = [](Char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  return is(0, kTemporaryPrefix, prefix) && is(prefix + kTemporaryDigits, kTemporarySuffix, suffix) &&
         std::all_of(name.begin() + prefix, name.begin() + prefix + kTemporaryDigits, hex);
}

// Large blocks are read and written in pieces of at most this size.
inline constexpr std::size_t kLargestTransfer = 64u << 20;
// A target is compared in pieces of at most this size.
inline constexpr std::size_t kCompareChunk = 256u << 10;

}  // namespace ti::detail
