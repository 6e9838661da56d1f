#include "core/jobs/check.h"

#include <new>

#include "core/bmp/picture_file.h"
#include "core/grid/fonctions_images.h"
#include "core/jobs/job_steps.h"
#include "core/messages.h"
#include "core/parallel/parallel.h"
#include "core/parallel/read_ahead.h"

namespace ti {
namespace {

// Opening a tile makes every check that a job's open makes, with nothing
// the size of its picture in memory.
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
      slot.result.failure = e.message();
      slot.result.printable_failure = e.printable();
      slot.result.cause = e.cause();
      slot.result.printable_cause = e.printable_cause();
    } catch (const std::bad_alloc& e) {
      slot.result.failed = true;
      slot.result.failure = slot.result.printable_failure = user_message(e);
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
    if (!c.failed && !c.empty() && c.Z < kGridSide)
      result.cells[static_cast<std::size_t>(c.Z * kGridSide + c.X)].push_back(i);
    if (progress) progress(i + 1);
  }
  return result;
}

}  // namespace ti
