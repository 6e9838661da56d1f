#pragma once
// What every job does with the entries of its list, written once: each
// entry's tile opened, then its name read, then its place found
// (open_entry); and the entries gone through in list order, done ahead of
// their turns by workers until the first that does not go through, and
// from there one after the other (go_through_entries).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/bmp/picture_file.h"
#include "core/files/file_io.h"

namespace ti {

class JobView;

// Memory the entries read ahead may hold at once, beside the one the run is at.
inline constexpr std::size_t kReadAheadBudget = 16u << 20;

// What loading the entry will hold, as far as can be told before reading
// it: the file's size, or 0. A stat, not a read: the tile itself is read
// once, by its load. Never throws.
std::size_t entry_size_estimate(const std::string& entry);

// Opens the tile's file into `picture` (PictureFile::open); throws Error
// with the user's message.
void open_tile(PictureFile& picture, const std::string& path,
               std::uint64_t whole_file_limit = PictureFile::kWholeFileLimit,
               Opening opening = Opening::Listed);

// Where an entry's name puts its tile.
struct EntryPlace {
  std::int32_t X = 0;
  std::int32_t Z = 0;
  std::int32_t quadrant = 0;  // 1 to 4, or 0 outside them
};

// An entry as every job takes it: its tile opened into `picture`, which
// is as far as loading it can fail, then its X and Z read from its name,
// then its quadrant found. Throws the first failure. `headers_only`: the
// file is let go of once its headers are read, for a job that reads no
// more of it now (the files a run holds open cost every open and close).
EntryPlace open_entry(PictureFile& picture, const std::string& entry, char separator,
                      std::uint64_t whole_file_limit = PictureFile::kWholeFileLimit,
                      bool headers_only = false);

// Work on the entries ahead of their turns, started for one pass over the
// list and ended, with whatever it did beyond, when it is dropped.
class EntriesAhead {
 public:
  virtual ~EntriesAhead() = default;
  // At entry `index`'s turn, in list order: whether what was done ahead
  // for it went through. A throw, but for Interrupted, counts as not.
  virtual bool take_turn(int index) = 0;
};

// Goes through entries 0 to count - 1 at their turns: each begun on the
// view, then done, then stepped. The entries are done ahead by what
// `start_ahead` starts; at the first whose turn does not go through, that
// work ends and from that entry on `alone` does each at its turn, as one
// entry after the other would have: its failure is the entry's, which
// ends the pass. A stop requested is seen before each entry.
void go_through_entries(int count, JobView& view,
                        const std::function<std::unique_ptr<EntriesAhead>()>& start_ahead,
                        const std::function<void(int index)>& alone);

}  // namespace ti
