/*
 * Opens every entry of a list as a job would and records its picture size and place, or its
 * failure. Entries are normally checked ahead into slots; when that route breaks down, they are
 * checked one at a time on the spot. Both routes run the same check and end in the same recording
 * step, taken in list order, which stores the result, files drawable tiles under their grid cell
 * and reports failures.
 */
#include "core/jobs/check.h"

#include <new>

#include "core/bmp/picture_file.h"
#include "core/jobs/entry_pipeline.h"
#include "core/jobs/job.h"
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
  std::exception_ptr error;  // the job's failure at this entry
};

// The job's own steps: the file is loaded, then its name read; the first
// failure is the job's message.
void check_entry(const std::string& entry, char separator, CheckSlot& slot) {
  // Reset first, so that a slot used before cannot pass an earlier entry's failure on to this one.
  slot.result = CheckedEntry();
  slot.error = nullptr;
  try {
    // Throws before any field below is set, so an entry whose name does not read keeps size 0 x 0
    // even though its picture opened.
    const EntryPlace place = open_entry(slot.picture, entry, separator);
    slot.result.empty_file = !slot.picture.has_picture();
    slot.result.width = slot.picture.has_picture() ? slot.picture.width() : 0;
    slot.result.height = slot.picture.has_picture() ? slot.picture.height() : 0;
    slot.result.X = place.X;
    slot.result.Z = place.Z;
    slot.result.quadrant = place.quadrant;
  } catch (const Error& e) {
    // Kept rather than reported here, since the entry's turn may not have come; record passes it
    // on.
    slot.error = std::current_exception();
    slot.result.failed = true;
    slot.result.failure = e.message();
    slot.result.printable_failure = e.printable();
    slot.result.cause = e.cause();
    slot.result.printable_cause = e.printable_cause();
  } catch (const std::bad_alloc& e) {
    slot.error = std::current_exception();
    slot.result.failed = true;
    slot.result.failure = slot.result.printable_failure = user_message(e);
  }
  // Reached after a failure too, as neither handler rethrows. The result already holds copies of
  // all it needs from the picture.
  slot.picture.close();
  slot.picture.release();
}

// The entries checked ahead of their turns, within the read-ahead's budget.
class CheckedAhead final : public EntriesAhead {
 public:
  CheckedAhead(CheckResult& result, JobView& view, char separator)
      : result_(result),
        view_(view),
        ahead_(
            static_cast<int>(result.entries.size()), read_ahead_workers(), kReadAheadBudget,
            [this, separator](int i, CheckSlot& slot) {
              check_entry(result_.entries[static_cast<std::size_t>(i)], separator, slot);
            },
            [this](int i) { return entry_size_estimate(result_.entries[static_cast<std::size_t>(i)]); },
            [](const CheckSlot& s) { return s.picture.memory(); }) {}

  bool take_turn(int index) override {
    record(result_, view_, index, ahead_.take(index));
    // A failed entry still counts as gone through, so the run leaves the read-ahead only when
    // something here throws.
    return true;
  }

  // An entry's result at its turn: kept, and its failure told.
  static void record(CheckResult& result, JobView& view, int index, const CheckSlot& slot) {
    CheckedEntry& c = result.checked[static_cast<std::size_t>(index)];
    c = slot.result;
    // Z can exceed the grid, as a tile index may be as large as 2147483647, and would then index
    // past the cells; X is a remainder by 64 and always fits. X = 5, Z = 2 goes to cell 2 * 64 + 5
    // = 133.
    if (!c.failed && !c.draws_nothing() && c.Z < kGridSide)
      result.cells[static_cast<std::size_t>(c.Z * kGridSide + c.X)].push_back(index);
    if (c.failed) view.report(JobEvent::entry_failed(index, slot.error));
  }

 private:
  CheckResult& result_;
  JobView& view_;
  // Declared last so that result_ is already bound when the callbacks, which reach it through
  // this, can first run.
  ReadAhead<CheckSlot> ahead_;
};

}  // namespace

bool CheckResult::ok() const {
  // An empty list passes.
  for (const CheckedEntry& c : checked)
    if (c.failed) return false;
  return true;
}

CheckResult check_list(std::vector<std::string> entries, const std::array<bool, 5>& ticked, JobView& view,
                       char separator) {
  CheckResult result;
  result.entries = std::move(entries);
  result.ticked = ticked;
  const int count = static_cast<int>(result.entries.size());
  // Sized before the run starts, because record writes by index.
  result.checked.resize(result.entries.size());
  reporting_stops(view, [&] {
    view.set_progress_max(count);
    go_through_entries(
        count, view, [&] { return std::make_unique<CheckedAhead>(result, view, separator); },
        [&](int i) {
          CheckSlot slot;
          check_entry(result.entries[static_cast<std::size_t>(i)], separator, slot);
          CheckedAhead::record(result, view, i, slot);
        });
    // Skipped when a stop request throws out of the run above.
    view.report(JobEvent::done());
  });
  return result;
}

}  // namespace ti
