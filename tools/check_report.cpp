/*
 * Turns a finished CheckResult into a report, as indented text or as one JSON document, and
 * returns it as a string without printing it. Both forms walk the ticked quadrants from the
 * highest row down, asking tiles_at for the tiles of each cell, then pass once over the entries
 * and put each in at most one of failures, outside or sizes. The two walks are written separately
 * but share the tests counted, inside and standard_size, so a change to the order of those tests
 * in one has to be repeated in the other. Text shows names through printable_name, while JSON
 * keeps their bytes through json_string.
 */
#include "tools/check_report.h"

#include <cstdint>
#include <cstdio>

#include "core/grid/grid.h"
#include "core/messages.h"
#include "core/version.h"

namespace cli {
namespace {

// "1-3, 7, 9-31": the values, ascending, as runs.
std::string runs(const std::vector<std::int32_t>& values) {
  // The values must already be ascending. An empty list gives an empty string, which check_text
  // reads as a row without gaps.
  std::string text;
  for (std::size_t i = 0; i < values.size();) {
    // j ends on the last value that continues the run begun at i. For 1, 2, 3, 7 the first pass
    // stops with j at 2 and writes 1-3; the second starts at index 3 and writes 7 alone.
    std::size_t j = i;
    while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(values[i]);
    if (j > i) (text += '-') += std::to_string(values[j]);
    i = j + 1;
  }
  return text;
}

// Words the ticked quadrants for the opening sentence: 1, 3 and 4 ticked give "quadrants 1, 3 and
// 4", the last one joined by "and" in place of a comma.
std::string quadrant_list(const ti::CheckResult& r) {
  std::vector<std::string> ticked;
  for (int q = 1; q <= 4; ++q)
    if (r.ticked[static_cast<std::size_t>(q)]) ticked.push_back(std::to_string(q));
  if (ticked.empty()) return "no quadrant";
  std::string text = ticked.size() == 1 ? "quadrant " : "quadrants ";
  for (std::size_t i = 0; i < ticked.size(); ++i)
    text += (i == 0 ? "" : i + 1 == ticked.size() ? " and " : ", ") + ticked[i];
  return text;
}

// The order of the tests matters: in_grid has to accept the quadrant before it is used as an index
// into ticked.
bool counted(const ti::CheckResult& r, const ti::CheckedEntry& c) {
  return !c.failed && ti::in_grid(c.quadrant) && r.ticked[static_cast<std::size_t>(c.quadrant)];
}

// Tests the row alone. A tile can have a valid quadrant and still lie at or beyond row kGridSide,
// which is what the outside lists gather.
bool inside(const ti::CheckedEntry& c) { return c.Z < ti::kGridSide; }

bool standard_size(const ti::CheckedEntry& c) {
  return c.width == ti::kTileSide && c.height == ti::kTileSide;
}

// "240 x 240"
std::string size_text(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The empty file is tested first because its wording is the more precise of the two; other tiles
// that draw nothing get the shorter remark.
std::string size_text(const ti::CheckedEntry& c) {
  const std::string size = size_text(c.width, c.height);
  if (c.empty_file) return size + ", an empty file: it draws nothing";
  return c.draws_nothing() ? size + ": it draws nothing" : size;
}

// The index is the entry's place in r.entries, counted from 0, and tells apart two entries given
// under the same name.
std::string entry_json(const ti::CheckResult& r, int index) {
  return "{\"index\": " + std::to_string(index) +
         ", \"entry\": " + json_string(r.entries[static_cast<std::size_t>(index)]) + "}";
}

// "[\n    a,\n    b\n  ]" at the given indent.
std::string json_array(const std::vector<std::string>& items, const std::string& indent) {
  // The items must already be JSON, as they are pasted in unescaped. The indent is that of the
  // line holding the opening bracket; items go two spaces deeper and the closing bracket returns
  // to it.
  if (items.empty()) return "[]";
  std::string text = "[\n";
  for (std::size_t i = 0; i < items.size(); ++i)
    text += indent + "  " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
  return text + indent + "]";
}

}  // namespace

// Slot 0 is a filler so that the quadrant number serves as the index. A number in_grid refuses
// gives an empty string and never reaches the array.
const char* quadrant_place(int quadrant) {
  constexpr const char* kPlaces[5] = {"", "top left", "top right", "bottom left", "bottom right"};
  return ti::in_grid(quadrant) ? kPlaces[quadrant] : "";
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  // The loop header does not advance i, because each branch consumes a different number of bytes.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A length of 0 means that no valid character starts here. One byte is then escaped and
      // decoding resumes at the next, so a stray byte does not swallow valid text after it.
      const std::size_t n = ti::utf8_character_length(text, i);
      if (n == 0) {
        // The byte itself, as a lone low surrogate (Python's surrogateescape).
        char escaped[8];
        // The byte's own two hex digits complete the surrogate: 0xE9 is 0x69 beyond 0x80, and
        // 0xDC80 + 0x69 is 0xDCE9. Six characters and the terminator fit in the buffer.
        std::snprintf(escaped, sizeof escaped, "\\udc%02x", c);
        out += escaped;
        ++i;
      } else {
        out.append(text, i, n);
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// r.checked runs parallel to r.entries: one index must fit both, as the loop over the entries
// below relies on it.
std::string check_text(const ti::CheckResult& r, bool with_map) {
  const auto entry = [&](int i) { return ti::printable_name(r.entries[static_cast<std::size_t>(i)]); };
  const int count = static_cast<int>(r.entries.size());
  std::string text = "Checked " + std::to_string(count) + (count == 1 ? " entry" : " entries") + " for " +
                     quadrant_list(r) + ".\n";

  for (int q = 1; q <= 4; ++q) {
    if (!r.ticked[static_cast<std::size_t>(q)]) continue;
    const ti::QuadrantCells at = ti::quadrant_cells(q);
    int filled = 0;
    std::string missing, duplicates, map;
    // Rows from the top, as the image shows them; rows whose gaps are the same run together.
    std::string previous_gaps;
    std::int32_t run_top = 0, run_bottom = 0;
    // Writes the pending run of rows, or nothing if those rows had no gaps. Rows are visited
    // downwards, so the bottom one, visited last, is written first: rows 47 down to 45 read "Z
    // 45-47".
    const auto end_run = [&] {
      if (previous_gaps.empty()) return;
      std::string rows = std::to_string(run_bottom);
      if (run_top != run_bottom) (rows += '-') += std::to_string(run_top);
      missing.append("    Z ").append(rows).append(": X ").append(previous_gaps).append("\n");
    };
    for (std::int32_t Z = at.first_z + ti::kTilesPerSide - 1; Z >= at.first_z; --Z) {
      std::vector<std::int32_t> gaps;
      map += "    ";
      for (std::int32_t X = at.first_x; X < at.first_x + ti::kTilesPerSide; ++X) {
        // filled counts cells and not tiles: a cell with three tiles adds one to it.
        const std::vector<int>& tiles = r.tiles_at(X, Z);
        if (tiles.empty())
          gaps.push_back(X);
        else
          ++filled;
        // The map is gathered even when it is not asked for; with_map decides only whether it is
        // added to the text.
        map += tiles.empty() ? '.' : tiles.size() == 1 ? '#' : '+';
        if (tiles.size() > 1) {
          duplicates += "    X " + std::to_string(X) + ", Z " + std::to_string(Z) + ":\n";
          for (std::size_t k = 0; k < tiles.size(); ++k)
            duplicates += "      " + entry(tiles[k]) + (k + 1 == tiles.size() ? " (kept)\n" : "\n");
        }
      }
      map += "\n";
      const std::string row_gaps = runs(gaps);
      // A row with the same gaps only lowers the bottom of the run. If rows 30 and 29 both miss X
      // 4 and row 28 is full, row 28 ends the run as "Z 29-30: X 4".
      if (row_gaps == previous_gaps && !row_gaps.empty()) {
        run_bottom = Z;
        continue;
      }
      end_run();
      previous_gaps = row_gaps;
      run_top = run_bottom = Z;
    }
    // The loop writes a run when a different row follows it, so the last run has to be written
    // here or it would be lost.
    end_run();

    text += "\nQuadrant " + std::to_string(q) + " (" + quadrant_place(q) + "): " + std::to_string(filled) +
            " of " + std::to_string(ti::kQuadrantCells) + " cells filled\n";
    if (!missing.empty()) text += "  missing cells:\n" + missing;
    if (!duplicates.empty())
      text += "  cells with two or more tiles (a mosaic keeps the last):\n" + duplicates;
    if (with_map)
      text += "  map, Z " + std::to_string(at.first_z + ti::kTilesPerSide - 1) + " at the top, X " +
              std::to_string(at.first_x) + " at the left (# a tile, + two or more, . none):\n" + map;
  }

  // The order of the tests decides the list: a failure comes first, then a place outside the grid,
  // then the size. A tile both outside and of odd size is therefore listed as outside alone, and
  // one of an unticked quadrant appears only if it failed.
  std::string sizes, outside, failures;
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const ti::CheckedEntry& c = r.checked[static_cast<std::size_t>(i)];
    if (c.failed) {
      ++failed;
      failures += "  " + entry(i) + ": " + c.printable_failure + "\n";
      if (!c.printable_cause.empty()) failures += "    " + c.printable_cause + "\n";
    } else if (counted(r, c) && !inside(c)) {
      outside += "  " + entry(i) + ": X " + std::to_string(c.X) + ", Z " + std::to_string(c.Z) + "\n";
    } else if (counted(r, c) && !standard_size(c)) {
      sizes += "  " + entry(i) + ": " + size_text(c) + "\n";
    }
  }
  // The size and outside sections are left out when empty, whereas the verdict on failures is
  // given either way.
  if (!sizes.empty())
    text += "\nTiles not " + size_text(ti::kTileSide, ti::kTileSide) +
            " (clipped, or leaving white in their cell):\n" + sizes;
  if (!outside.empty())
    text += "\nTiles outside the " + size_text(ti::kGridSide, ti::kGridSide) +
            " grid (a mosaic leaves them out; sort and rename write them):\n" + outside;
  if (failed == 0)
    text += "\nNo entry would make a job fail.\n";
  else
    text += "\nA job would fail on " + std::to_string(failed) + (failed == 1 ? " entry" : " entries") +
            " (it stops at the first):\n" + failures;
  return text;
}

// Unlike the text, the document keeps its lists when they are empty, as [], so a program reading
// it finds the same keys each time.
std::string check_json(const ti::CheckResult& r) {
  const int count = static_cast<int>(r.entries.size());
  std::vector<std::string> ticked, quadrants, sizes, outside, failures;
  for (int q = 1; q <= 4; ++q) {
    if (!r.ticked[static_cast<std::size_t>(q)]) continue;
    ticked.push_back(std::to_string(q));
    const ti::QuadrantCells at = ti::quadrant_cells(q);
    int filled = 0;
    std::vector<std::string> missing, duplicates;
    for (std::int32_t Z = at.first_z + ti::kTilesPerSide - 1; Z >= at.first_z; --Z)
      for (std::int32_t X = at.first_x; X < at.first_x + ti::kTilesPerSide; ++X) {
        const std::vector<int>& tiles = r.tiles_at(X, Z);
        const std::string cell = "\"x\": " + std::to_string(X) + ", \"z\": " + std::to_string(Z);
        if (tiles.empty()) {
          missing.push_back("{" + cell + "}");
          continue;
        }
        ++filled;
        if (tiles.size() < 2) continue;
        std::vector<std::string> listed;
        listed.reserve(tiles.size());
        for (const int t : tiles) listed.push_back(entry_json(r, t));
        // The nested array closes at eight spaces because the items of duplicates sit two deeper
        // than its six. "kept" repeats the last tile, so that a reader of the document need not
        // know the mosaic's rule.
        duplicates.push_back("{" + cell + ", \"tiles\": " + json_array(listed, "        ") +
                             ", \"kept\": " + entry_json(r, tiles.back()) + "}");
      }
    quadrants.push_back("{\n      \"quadrant\": " + std::to_string(q) + ",\n      \"filled\": " +
                        std::to_string(filled) + ",\n      \"missing\": " + json_array(missing, "      ") +
                        ",\n      \"duplicates\": " + json_array(duplicates, "      ") + "\n    }");
  }
  for (int i = 0; i < count; ++i) {
    const ti::CheckedEntry& c = r.checked[static_cast<std::size_t>(i)];
    // The object is left open here; each branch below adds its own fields and the closing brace.
    const std::string head = "{\"index\": " + std::to_string(i) +
                             ", \"entry\": " + json_string(r.entries[static_cast<std::size_t>(i)]);
    // The raw failure and cause are passed on, not their printable forms, since json_string does
    // its own escaping.
    if (c.failed)
      failures.push_back(head + ", \"message\": " + json_string(c.failure) +
                         ", \"cause\": " + json_string(c.cause) + "}");
    else if (counted(r, c) && !inside(c))
      outside.push_back(head + ", \"x\": " + std::to_string(c.X) + ", \"z\": " + std::to_string(c.Z) + "}");
    else if (counted(r, c) && !standard_size(c))
      sizes.push_back(head + ", \"width\": " + std::to_string(c.width) +
                      ", \"height\": " + std::to_string(c.height) + "}");
  }
  // Joined by hand to stay on one line, as json_array would give each number a line of its own.
  std::string ticked_list;
  for (std::size_t i = 0; i < ticked.size(); ++i) ticked_list += (i ? ", " : "") + ticked[i];
  // "ok" depends on failures alone: missing cells, duplicates, odd sizes and tiles outside the
  // grid leave it true.
  return std::string("{\n") + "  \"version\": " + json_string(ti::kVersion) + ",\n" +
         "  \"entries\": " + std::to_string(count) + ",\n" + "  \"ticked\": [" + ticked_list + "],\n" +
         "  \"ok\": " + (failures.empty() ? "true" : "false") + ",\n" +
         "  \"quadrants\": " + json_array(quadrants, "  ") + ",\n" +
         "  \"sizes\": " + json_array(sizes, "  ") + ",\n" + "  \"outside\": " + json_array(outside, "  ") +
         ",\n" + "  \"failures\": " + json_array(failures, "  ") + "\n}\n";
}

}  // namespace cli
