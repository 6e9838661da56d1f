#include "core/jobs/entry_pipeline.h"

#include <filesystem>
#include <system_error>

#include "core/files/file_io.h"
#include "core/files/paths.h"
#include "core/grid/fonctions_images.h"
#include "core/jobs/interrupt.h"
#include "core/jobs/job.h"

namespace ti {
namespace {

// A tile's file as a picture reads it.
class TileFile final : public PictureFile::Source {
 public:
  TileFile(const std::string& path, Opening opening) { file_.open(path, opening); }
  std::uint64_t size() const override { return file_.size(); }
  void read_to_end(std::vector<std::uint8_t>& bytes) override { file_.read_to_end(bytes); }
  void read_at(std::uint64_t offset, std::uint8_t* into, std::size_t size) override {
    if (!file_.is_open()) throw stream_read_error();
    file_.read_at(offset, into, size);
  }
  void close() override { file_.close(); }

 private:
  InputFile file_;
};

}  // namespace

std::size_t entry_size_estimate(const std::string& entry) {
  // A worker asks, outside any job's step: a name that can be no file has
  // no size, and fails when its entry is loaded.
  if (!can_be_path(entry)) return 0;
  std::error_code ec;
  const auto size = std::filesystem::file_size(fs_path(entry), ec);
  return ec ? 0 : static_cast<std::size_t>(size);
}

void open_tile(PictureFile& picture, const std::string& path, std::uint64_t whole_file_limit,
               Opening opening) {
  picture.clear();  // no picture, even when the file cannot be opened
  throw_if_refused(picture.open(std::make_unique<TileFile>(path, opening), whole_file_limit),
                   picture.refusal());
}

EntryPlace open_entry(PictureFile& picture, const std::string& entry, char separator,
                      std::uint64_t whole_file_limit, bool headers_only) {
  open_tile(picture, entry, whole_file_limit);
  if (headers_only) picture.close();
  EntryPlace place;
  extraire_coordonnees(entry, place.X, place.Z, separator);
  place.quadrant = numero_image(place.X, place.Z);
  return place;
}

void go_through_entries(int count, JobView& view,
                        const std::function<std::unique_ptr<EntriesAhead>()>& start_ahead,
                        const std::function<void(int index)>& alone) {
  int i = 0;
  {
    const std::unique_ptr<EntriesAhead> ahead = start_ahead();
    for (; i < count; ++i) {
      throw_if_interrupted();
      view.report(JobEvent::entry_begun(i));
      bool through = false;
      try {
        through = ahead->take_turn(i);
      } catch (const Interrupted&) {
        throw;
      } catch (...) {
      }
      if (!through) break;
      view.step_progress();
    }
  }
  // Begun already: the entry that did not go through is done again.
  for (bool begun = true; i < count; ++i, begun = false) {
    if (!begun) {
      throw_if_interrupted();
      view.report(JobEvent::entry_begun(i));
    }
    try {
      alone(i);
    } catch (const Interrupted&) {
      throw;
    } catch (...) {
      view.report(JobEvent::entry_failed(i, std::current_exception()));
      throw;
    }
    view.step_progress();
  }
}

}  // namespace ti
