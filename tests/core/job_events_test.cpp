// What each job tells its view, over lists that fail at different places:
// the entries begun in list order, the one that failed with its message,
// the images begun and written, and the end, done or stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/jobs/check.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/sort.h"
#include "core/messages.h"
#include "support/test_support.h"

namespace ti {
namespace {

// Sort and Rename both go through run_sort and differ only in how the copies are named.
enum class Job { Mosaic, Sort, Rename, Check };

// Where the list of three tiles (quadrants 3 and 4, both ticked) fails.
enum class Fault {
  None,
  FirstMissing,    // entry 0 is no file
  MiddleName,      // entry 1's name does not read
  LastNotABitmap,  // entry 2 is no BMP file
  TargetAFolder,   // what entry 1 is written as (a copy, or image4.bmp) is a folder
  NoSaveFolder,    // the save tree had no folder to give
};

struct EventCase {
  std::string name;
  Job job;
  Fault fault;
  // "{0}" to "{2}" stand for the entries, "{1name}" for entry 1's file name,
  // "{save}" for the save folder and its separator, "{sep}" for the separator.
  std::vector<std::string> events;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

// Still holds "{0}": the entry's path is known only once the test has made its temporary folder.
const std::string kMissing = "Cannot open file \"{0}\". " + test::reason(test::Reason::MissingFile);
const std::string kName = "'$hell' is not a valid integer value";
// The first number is the image's own, the second how many are ticked; with 3 and 4 ticked, image
// 3 is one "of 2".
const std::string kImage3 = "image 3 of 2: {save}image3.bmp";
const std::string kImage4 = "image 4 of 2: {save}image4.bmp";

// Builds one row for each job and fault tried. On a failing entry Mosaic, Sort and Rename stop, so
// later entries are not begun, while Check reports it and goes on to "done".
std::vector<EventCase> event_cases() {
  std::vector<EventCase> cases;
  const std::vector<std::string> all_begun = {"begun 0", "begun 1", "begun 2"};
  // first is taken by value, so all_begun stays unchanged for the next row.
  const auto with = [](std::vector<std::string> first, const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
  };
  for (const auto& [job, name] : {std::pair{Job::Mosaic, "Mosaic"}, std::pair{Job::Sort, "Sort"},
                                  std::pair{Job::Rename, "Rename"}, std::pair{Job::Check, "Check"}}) {
    const std::string n = name;
    const bool check = job == Job::Check;
    // Only the mosaic tells of images, and it begins both of them before either is written.
    const std::vector<std::string> images =
        job == Job::Mosaic ? std::vector<std::string>{kImage3, kImage4, "written 3: {save}image3.bmp",
                                                      "written 4: {save}image4.bmp"}
                           : std::vector<std::string>{};
    cases.push_back({n + "AllGoThrough", job, Fault::None, with(with(all_begun, images), {"done"})});
    cases.push_back(
        {n + "TheFirstIsMissing", job, Fault::FirstMissing,
         check ? std::vector<std::string>{"begun 0", "failed 0: " + kMissing, "begun 1", "begun 2", "done"}
               : std::vector<std::string>{"begun 0", "failed 0: " + kMissing, "stopped: " + kMissing}});
    cases.push_back(
        {n + "TheMiddleNameDoesNotRead", job, Fault::MiddleName,
         check ? std::vector<std::string>{"begun 0", "begun 1", "failed 1: " + kName, "begun 2", "done"}
               : std::vector<std::string>{"begun 0", "begun 1", "failed 1: " + kName, "stopped: " + kName}});
    cases.push_back({n + "TheLastIsNoBitmap", job, Fault::LastNotABitmap,
                     with(all_begun, {"failed 2: Bitmap image is not valid",
                                      check ? "done" : "stopped: Bitmap image is not valid"})});
  }
  const std::string folder = test::reason(test::Reason::FolderAsFile);
  const std::string image4 = "Cannot create file \"{save}image4.bmp\". " + folder;
  // No entry is marked as failed, because the fault is met in the writing, after the entries are
  // through. Image 3 is already written when image 4 stops the job.
  cases.push_back({"MosaicAnImageIsAFolder", Job::Mosaic, Fault::TargetAFolder,
                   with(all_begun, {kImage3, kImage4, "written 3: {save}image3.bmp", "stopped: " + image4})});
  // Entry 1 is the first that goes to image 4, so entry 0 passes and the job stops at the second.
  // Rename puts the position before the name, here "33_0_".
  for (const auto& [job, name, copy] : {std::tuple{Job::Sort, "Sort", "{save}image4{sep}{1name}"},
                                        std::tuple{Job::Rename, "Rename", "{save}image4{sep}33_0_{1name}"}}) {
    const std::string failure = "Cannot create file \"" + std::string(copy) + "\". " + folder;
    cases.push_back({std::string(name) + "ACopyIsAFolder",
                     job,
                     Fault::TargetAFolder,
                     {"begun 0", "begun 1", "failed 1: " + failure, "stopped: " + failure}});
  }
  // Check is given only the entries and the ticked images, so the folder in the way can't matter
  // to it.
  cases.push_back({"CheckWritesNothing", Job::Check, Fault::TargetAFolder, with(all_begun, {"done"})});
  // The job ends before it begins an entry, so the stop is its only event.
  for (const auto& [job, name] : {std::pair{Job::Mosaic, "Mosaic"}, std::pair{Job::Sort, "Sort"}}) {
    cases.push_back({std::string(name) + "WithoutASaveFolder",
                     job,
                     Fault::NoSaveFolder,
                     {"stopped: List index out of bounds (-1)"}});
  }
  return cases;
}

// The search goes on behind the inserted text, so a replacement that itself contains from is not
// replaced again. from must not be empty: an empty text is found at every position, and the loop
// would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class JobEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(JobEvents, TellWhereTheJobIsAndHowItEnds) {
  const EventCase& c = GetParam();
  test::TempDir tiles, save;
  JobRequest request;
  request.save_folder = save.str();
  test::tick(request, {3, 4});
  const std::string second = c.fault == Fault::MiddleName ? "hello.bmp" : test::tile_name(33, 0);
  // x 1 falls in image 3, x 33 and 34 in image 4, so both ticked images get a tile.
  for (const std::string& name : {test::tile_name(1, 0), second, test::tile_name(34, 0)}) {
    request.entries.push_back(tiles.file(name));
    test::write_file(request.entries.back(), test::solid_tile(4, 4, 0x336699));
  }
  if (c.fault == Fault::FirstMissing) std::filesystem::remove(fs_path(request.entries[0]));
  if (c.fault == Fault::LastNotABitmap) test::write_file(request.entries[2], test::Bytes(17, 'x'));
  if (c.fault == Fault::TargetAFolder) {
    // The folder has to bear the exact name the job will write, or the copy would go through.
    const std::string copy = c.job == Job::Rename ? "33_0_" + second : second;
    save.make_folder(c.job == Job::Mosaic ? "image4.bmp" : "image4/" + copy);
  }
  if (c.fault == Fault::NoSaveFolder)
    request.save_folder_error = std::make_exception_ptr(list_index_out_of_bounds(-1));

  test::RecordingView view;
  // An Error from the job is dropped, since the events recorded by the view are what is compared.
  // Any other exception escapes and fails the test.
  try {
    switch (c.job) {
      case Job::Mosaic: run_mosaic(request, view); break;
      case Job::Sort: run_sort({request, TargetName::Bare}, view); break;
      case Job::Rename: run_sort({request, TargetName::WithPosition}, view); break;
      case Job::Check: check_list(request.entries, request.ticked, view); break;
    }
  } catch (const Error&) {
  }

  std::vector<std::string> expected;
  for (std::string e : c.events) {
    // "{1}" includes its closing brace, so it doesn't match inside "{1name}".
    for (int i = 0; i < 3; ++i)
      e = replaced(e, "{" + std::to_string(i) + "}", request.entries[static_cast<std::size_t>(i)]);
    e = replaced(e, "{1name}", second);
    e = replaced(e, "{save}", save.str() + kPathSeparator);
    e = replaced(e, "{sep}", std::string(1, kPathSeparator));
    expected.push_back(e);
  }
  EXPECT_EQ(view.events, expected);
  // An entry is stepped once it is done, never when it fails.
  const auto steps = std::count(view.calls.begin(), view.calls.end(), "step");
  // rfind from position 0 can match only at the start, which makes it a test for a prefix.
  const auto failed = std::count_if(view.events.begin(), view.events.end(),
                                    [](const std::string& e) { return e.rfind("failed", 0) == 0; });
  const auto begun = std::count_if(view.events.begin(), view.events.end(),
                                   [](const std::string& e) { return e.rfind("begun", 0) == 0; });
  const auto written = std::count_if(view.events.begin(), view.events.end(),
                                     [](const std::string& e) { return e.rfind("written", 0) == 0; });
  // Each image written is a step as well, and Check also steps the entries that fail. A mosaic
  // that goes through makes 3 + 2 = 5 steps; a sort whose first entry is missing makes 1 - 1 = 0;
  // Check on that same list makes 3.
  EXPECT_EQ(steps, begun - (c.job == Job::Check ? 0 : failed) + written);
}

INSTANTIATE_TEST_SUITE_P(Lists, JobEvents, ::testing::ValuesIn(event_cases()),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace ti
