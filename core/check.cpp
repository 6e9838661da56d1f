#include "core/check.h"

#include <new>

#include "core/fonctions_images.h"
#include "core/job_steps.h"
#include "core/messages.h"
#include "core/parallel.h"
#include "core/picture_file.h"
#include "core/read_ahead.h"

namespace ti {
namespace {

// Opening a tile makes every check that loading it does, with nothing the
// size of its picture in memory, as the jobs open it.
struct CheckSlot {
  PictureFile picture;
  CheckedEntry result;
};

}  // namespace

bool CheckResult::ok() const {
  for (const CheckedEntry& c : checked)
    if (c.failed) return false;
  return true;
}

QuadrantCells quadrant_cells(int quadrant) {
  const bool right = quadrant == 2 || quadrant == 4;
  const bool top = quadrant == 1 || quadrant == 2;
  return {right ? 32 : 0, top ? 32 : 0};
}

CheckResult check_list(std::vector<std::string> entries, const std::array<bool, 5>& ticked,
                       const std::function<void(int done)>& progress, char separator) {
  CheckResult result;
  result.entries = std::move(entries);
  result.ticked = ticked;
  const int count = static_cast<int>(result.entries.size());
  result.checked.resize(result.entries.size());

  // The job's own order: the file is loaded, then its name read; the first
  // failure is the job's message.
  const auto load = [&](int i, CheckSlot& slot, const ReadAhead<CheckSlot>::Reserve&) {
    const std::string& entry = result.entries[static_cast<std::size_t>(i)];
    slot.result = CheckedEntry();
    try {
      slot.picture.open(entry);
      slot.result.empty_file = slot.picture.empty();
      slot.result.width = slot.picture.empty() ? 0 : slot.picture.width();
      slot.result.height = slot.picture.empty() ? 0 : slot.picture.height();
      extraire_coordonnees(entry, slot.result.X, slot.result.Z, separator);
      slot.result.quadrant = numero_image(slot.result.X, slot.result.Z);
    } catch (const Error& e) {
      slot.result.failed = true;
      slot.result.failure = e.what();
    } catch (const std::bad_alloc&) {
      slot.result.failed = true;
      slot.result.failure = "Out of memory";  // as the window's error box words it
    }
    slot.picture.close();
    slot.picture.release();
  };
  const auto file_size = [&](int i) {
    return entry_size_estimate(result.entries[static_cast<std::size_t>(i)]);
  };

  ReadAhead<CheckSlot> ahead(count, read_ahead_workers(), kReadAheadBudget, load, file_size,
                             [](const CheckSlot& s) { return s.picture.memory(); });
  for (int i = 0; i < count; ++i) {
    CheckedEntry& c = result.checked[static_cast<std::size_t>(i)];
    c = ahead.take(i).result;
    if (!c.failed && !c.empty() && c.Z < 64)
      result.cells[static_cast<std::size_t>(c.Z * 64 + c.X)].push_back(i);
    if (progress) progress(i + 1);
  }
  return result;
}

}  // namespace ti
