// Faults in the middle of a run: the disk filling, the save folder gone, a
// folder in a file's place, tiles that vanish or are folders, one broken
// tile among good ones. After each: the right message, the files written
// before it whole, no temporary file left, the user's tiles unchanged, and
// the next run works.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "core/files/paths.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/sort.h"
#include "core/messages.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::Bytes;
using test::tile_name;
namespace fs = std::filesystem;

// Exact size of a finished quadrant image. Comparing it catches a cut-off image without reading
// more than 118 million bytes back.
constexpr std::uintmax_t kImageFileSize = 118456898;

enum class Op { Mosaic, Sort, Rename };

// The result also becomes part of the gtest test names, so it has to stay plain letters and differ
// for each operation.
std::string op_name(Op op) { return op == Op::Mosaic ? "Mosaic" : op == Op::Sort ? "Sort" : "Rename"; }
// gtest finds this by argument-dependent lookup and prints the word instead of a raw enum value
// when a parameterised test fails.
void PrintTo(Op op, std::ostream* os) { *os << op_name(op); }

// Every file and folder below `root`, folders with a final "/".
std::vector<std::string> names_below(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // The generic form uses "/" on every system, so the expected lists can be written with "/"
    // even where kPathSeparator differs. The copy through iterators is needed because a u8string
    // does not convert to std::string.
    const std::u8string generic = fs::relative(e.path(), root).generic_u8string();
    names.push_back(std::string(generic.begin(), generic.end()) + (e.is_directory() ? "/" : ""));
  }
  // Directory iteration has no guaranteed order; without the sort, comparisons with a fixed list
  // could fail at random.
  std::sort(names.begin(), names.end());
  return names;
}

// Tiles and output live in two separate folders, so a snapshot of the first shows at once whether
// a run touched the user's files. The request and the recording window belong to the fixture, so
// calls from several runs in one test add up unless they are cleared.
class RunFaults : public ::testing::Test {
 protected:
  void SetUp() override { request.save_folder = save.str(); }

  // Entries keep the order of the calls to add. The tests rely on it to decide which tiles are
  // handled before the fault and which are not reached.
  std::string add(const std::string& name, const Bytes& bytes) {
    const std::string path = tiles.file(name);
    test::write_file(path, bytes);
    request.entries.push_back(path);
    return path;
  }

  // Sort and Rename are the same job with a different target name; only the mosaic has its own
  // entry point.
  static void run(Op op, const JobRequest& r, test::RecordingView& w) {
    if (op == Op::Mosaic)
      run_mosaic(r, w);
    else
      run_sort({r, op == Op::Sort ? TargetName::Bare : TargetName::WithPosition}, w);
  }
  void run(Op op) { run(op, request, window); }

  // Gives the error text of a run as a value, so that message and absence of an error are checked
  // by one comparison. A run that wrongly succeeds shows up as "(no error)". An exception that is
  // not an Error passes through and fails the test.
  std::string failing(Op op) {
    try {
      run(op);
    } catch (const Error& e) {
      return e.what();
    }
    return "(no error)";
  }

  std::string saved(const std::string& relative) const { return save.str() + kPathSeparator + relative; }

  // What every fault must leave: no temporary beside any file, and the
  // user's tiles exactly as they were before the run.
  void expect_clean(const std::vector<std::pair<std::string, Bytes>>& tiles_before) {
    for (const fs::path* root : {&tiles.path(), &save.path()})
      for (const std::string& name : names_below(*root)) {
        // Hidden files are recognised by the last part of the path, since the names are relative
        // paths such as "image2/x". The ".tmp/" form is needed as well because names_below ends
        // folders with a slash.
        const std::string leaf = fs::path(name).filename().string();
        EXPECT_FALSE(leaf.starts_with(".") || name.ends_with(".tmp") || name.ends_with(".tmp/"))
            << "left behind: " << name;
      }
    EXPECT_EQ(test::snapshot(tiles.path()), tiles_before) << "the tiles changed";
  }

  // The save folder is also looked through for temporaries, but only the tiles folder is compared
  // byte for byte; each test checks by itself what it expects in the save folder.
  test::TempDir tiles, save;
  JobRequest request;
  test::RecordingView window;
};

using Calls = std::vector<std::string>;

#ifndef _WIN32

// From now on no file of this process may grow past `bytes`; a write that
// would stops part-way instead of killing the process.
void limit_file_size(rlim_t bytes) {
  // The default action of SIGXFSZ ends the process. Once it is ignored, a write beyond the limit
  // fails with an error the code under test can report, so this has to come before the limit.
  signal(SIGXFSZ, SIG_IGN);
  // Soft and hard limit are both lowered, and an unprivileged process cannot raise the hard one
  // again. Call this only inside test::in_child, or the later tests of the same process would run
  // under the limit too.
  const rlimit r{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &r);
}

// The child hands back a single string, so the recorded calls are flattened: {"max 2", "step"}
// becomes "max 2;step;".
std::string joined(const Calls& calls) {
  std::string out;
  for (const std::string& c : calls) out += c + ";";
  return out;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue. Pure red (255, 0, 0) gives 31 << 11 =
// 0xF800, pure blue gives 0x001F; the low bits are dropped, not rounded.
std::uint16_t rgb565(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// Pixel (x, y) of a written quadrant image, y from the top, read where it lies.
std::uint16_t image_pixel(const std::string& file, int x, int y) {
  return test::quadrant_image_pixel(file, x, y);
}

// The window of a run during which the disk fills up as soon as the images
// are being written: no file may grow past a megabyte from then on.
class DiskFillsWhenSaving : public test::RecordingView {
 public:
  void repaint_status() override {
    RecordingView::repaint_status();
    // 1 << 20 is 1,048,576 bytes, far less than one image, so the first image fails part-way.
    // Waiting for the saving status lets the tiles be read first without any limit. Setting the
    // same limit again at a later repaint changes nothing.
    if (status == kStatusSaving) limit_file_size(1 << 20);
  }
};

TEST_F(RunFaults, TheDiskFillingWhileTheImagesAreWrittenLeavesTheOldFilesAndNoTemporary) {
  // The expected positions follow from 240-pixel tiles in a quadrant of 32 by 32, with rows
  // counted from the bottom. Tile (0, 0) lies at y = (31 - 0) * 240 = 7440; tile (40, 10) at x =
  // (40 - 32) * 240 = 1920 and y = (31 - 10) * 240 = 5040.
  add(tile_name(0, 0), test::solid_tile(240, 240, 255, 0, 0));    // quadrant 3, at (0, 7440)
  add(tile_name(40, 10), test::solid_tile(240, 240, 0, 0, 255));  // quadrant 4, at (1920, 5040)
  // At 3 MiB the old image is over the 1 MiB limit, so it could not be written again once the
  // limit holds. It survives only if the run leaves it in place until the new image is complete.
  const Bytes old3(3 << 20, 0x33);                                // larger than the disk has room for now
  test::write_file(saved("image3.bmp"), old3);
  test::write_file(saved("image4.bmp"), Bytes{'o', 'l', 'd'});
  const auto tiles_before = test::snapshot(tiles.path());

  // The run happens in a child because the file size limit cannot be taken back. What the child
  // changes in memory is lost to the parent, so the error text and the calls come back as one
  // string, parted by "|".
  const std::string result = test::in_child([&] {
    DiskFillsWhenSaving w;
    JobRequest wr = request;
    test::tick(wr, {3, 4});
    try {
      run_mosaic(wr, w);
    } catch (const Error& e) {
      return std::string(e.what()) + "|" + joined(w.calls);
    }
    // In the expected calls, "max 1;max 2" matches the two ticked quadrants; a run with one ticked
    // quadrant records only "max 1" at that place. No step follows the repaint, since no image
    // gets finished.
    return "(no error)|" + joined(w.calls);
  });
  // Image 3 stops part-way: nothing is put in place, image 4 is not written.
  EXPECT_EQ(result,
            "Stream write error|status Avancement;max 2;step;step;max 0;status Enregistrement...;max 1;"
            "max 2;repaint Enregistrement...;");
  EXPECT_EQ(test::read_file(saved("image3.bmp")), old3);
  EXPECT_EQ(test::read_file(saved("image4.bmp")), (Bytes{'o', 'l', 'd'}));
  // The full listing is compared, so a leftover under any name would be noticed, not just the
  // patterns expect_clean knows.
  EXPECT_EQ(names_below(save.path()), (std::vector<std::string>{"image3.bmp", "image4.bmp"}));
  expect_clean(tiles_before);

  // The parent never had the limit, so this run stands for the disk having room again and must
  // replace both old files.
  test::tick(request, {3, 4});
  run_mosaic(request, window);
  for (const char* name : {"image3.bmp", "image4.bmp"})
    EXPECT_EQ(fs::file_size(saved(name)), kImageFileSize) << name;
  EXPECT_EQ(image_pixel(saved("image3.bmp"), 0, 7440), rgb565(255, 0, 0));
  // The tiles of a quadrant reach 32 * 240 = 7680 pixels across, so x = 7695 lies beyond all of
  // them and has to keep the white background.
  EXPECT_EQ(image_pixel(saved("image3.bmp"), 7695, 0), 0xFFFF);
  EXPECT_EQ(image_pixel(saved("image4.bmp"), 1920, 5040), rgb565(0, 0, 255));
  expect_clean(tiles_before);
}

// Source and target are the same file here, so opening the target for writing directly would
// destroy the only copy of the tile. The small tile before it shows that finished files stay, the
// one after it that the run stops.
TEST_F(RunFaults, TheDiskFillingWhileATileIsWrittenOverItselfKeepsTheTile) {
  const Bytes small = test::solid_tile(3, 3, 1, 2, 3);
  add(tile_name(40, 40, 'a'), small);
  // A tile already in its quadrant folder under its own name: written over itself.
  fs::create_directory(save.path() / "image2");
  const Bytes large = test::solid_tile(200, 200, 9, 8, 7);
  // Built with the same folder, separator and name the sort uses for its target, so that both
  // paths mean one file.
  const std::string own = saved("image2" + std::string(1, kPathSeparator) + tile_name(41, 40, 'b'));
  test::write_file(own, large);
  request.entries.push_back(own);
  add(tile_name(3, 3, 'c'), small);
  const auto tiles_before = test::snapshot(tiles.path());

  const std::string result = test::in_child([&] {
    test::RecordingView w;
    JobRequest wr = request;
    test::tick(wr, {2, 3});
    // The limit holds from the start here, unlike in the mosaic test. The 3 by 3 tile still fits
    // under 65,536 bytes, the 200 by 200 one does not, so the failure falls on the second entry.
    limit_file_size(64 * 1024);
    try {
      run_sort({wr, TargetName::Bare}, w);
    } catch (const Error& e) {
      return std::string(e.what()) + "|" + joined(w.calls);
    }
    return "(no error)|" + joined(w.calls);
  });
  // One step for three tiles: a step is reported after a tile is done, and the second one never
  // got that far.
  EXPECT_EQ(result, "Stream write error|status Avancement;max 3;step;");
  EXPECT_EQ(test::read_file(saved("image2/" + tile_name(40, 40, 'a'))), small);
  EXPECT_EQ(test::read_file(own), large) << "the tile written over itself was damaged";
  // "image3/" is there although its tile was not reached: the folders of the ticked quadrants are
  // made before the tiles are written.
  EXPECT_EQ(names_below(save.path()),
            (std::vector<std::string>{"image2/", "image2/" + tile_name(40, 40, 'a'),
                                      "image2/" + tile_name(41, 40, 'b'), "image3/"}));
  expect_clean(tiles_before);

  test::tick(request, {2, 3});
  // With room again, writing the tile over itself must succeed and leave the same bytes.
  run_sort({request, TargetName::Bare}, window);
  EXPECT_EQ(test::read_file(own), large);
  EXPECT_EQ(test::read_file(saved("image3/" + tile_name(3, 3, 'c'))), small);
  expect_clean(tiles_before);
}

#endif  // _WIN32

// Runs every test below once for each operation. Where the results differ, the test branches on
// GetParam().
class EachOperation : public RunFaults, public ::testing::WithParamInterface<Op> {};

// For Rename the position goes in front of the name, so target_of(op, "n.bmp", 3, 3) gives
// "3_3_n.bmp"; otherwise the name stays as it is.
std::string target_of(Op op, const std::string& name, int X, int Z) {
  if (op == Op::Rename) return std::to_string(X) + "_" + std::to_string(Z) + "_" + name;
  return name;
}

TEST_P(EachOperation, TheSaveFolderRemovedBeforeTheRunNamesWhatCouldNotBeCreated) {
  const Op op = GetParam();
  const fs::path gone = save.path() / "gone";
  fs::create_directory(gone);
  request.save_folder = utf8_path(gone);
  fs::remove(gone);
  const std::string name = tile_name(3, 3);
  add(tile_name(40, 40), test::solid_tile(4, 4, 1, 1, 1));  // unticked quadrant 2
  add(name, test::solid_tile(4, 4, 200, 100, 50));          // quadrant 3
  test::tick(request, {3});
  const auto tiles_before = test::snapshot(tiles.path());

  const std::string folder = utf8_path(gone) + kPathSeparator;
  // The mosaic first writes to the save folder when it creates the image, a sort when it creates
  // the first tile of a ticked quadrant. The error names that file, not the missing folder.
  const std::string target = op == Op::Mosaic
                                 ? folder + "image3.bmp"
                                 : folder + "image3" + kPathSeparator + target_of(op, name, 3, 3);
  EXPECT_EQ(failing(op),
            "Cannot create file \"" + target + "\". " + test::reason(test::Reason::MissingFolder));
  // The mosaic goes through both tiles before it needs the save folder, so the fault only appears
  // while saving. A sort passes over the unticked tile with one step and fails on the next one.
  const Calls calls = op == Op::Mosaic ? Calls{"status Avancement",
                                               "max 2",
                                               "step",
                                               "step",
                                               "max 0",
                                               "status Enregistrement...",
                                               "max 1",
                                               "repaint Enregistrement..."}
                                       : Calls{"status Avancement", "max 2", "step"};
  EXPECT_EQ(window.calls, calls);
  // The run must not bring the removed save folder back by itself.
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(names_below(save.path()).empty());
  expect_clean(tiles_before);

  // Once the folder is back, the same run works.
  fs::create_directory(gone);
  run(op);
  EXPECT_TRUE(fs::is_regular_file(fs_path(target)));
  expect_clean(tiles_before);
}

// The window of a run whose save folder is removed at its first step.
class SaveFolderRemovedAtTheFirstStep : public test::RecordingView {
 public:
  explicit SaveFolderRemovedAtTheFirstStep(fs::path folder) : folder_(std::move(folder)) {}
  void step_progress() override {
    RecordingView::step_progress();
    // exchange returns the old value and sets the flag, so the folder is removed at the first step
    // only and later steps are merely recorded.
    if (std::exchange(tried_, true)) return;
    std::error_code ec;
    // The error_code overload does not throw into the running job. Whether the removal worked is
    // read from the file system afterwards, as it may succeed only in part.
    fs::remove_all(folder_, ec);
    gone = !fs::exists(folder_);
  }
  bool gone = false;

 private:
  fs::path folder_;
  bool tried_ = false;
};

// Whatever the system answers for a file in a folder that is gone, the
// command line says that the folder is gone.
TEST_P(EachOperation, TheSaveFolderRemovedDuringTheRunIsSaidToBeGone) {
  const Op op = GetParam();
  const fs::path out = save.path() / "out";
  fs::create_directory(out);
  request.save_folder = utf8_path(out);
  add(tile_name(3, 3), test::solid_tile(4, 4, 1, 1, 1));
  // Both tiles lie in the ticked quadrant 3. A sort has written the first one by the time of the
  // first step, so the second is the one that cannot be created.
  add(tile_name(4, 4), test::solid_tile(4, 4, 2, 2, 2));
  test::tick(request, {3});
  SaveFolderRemovedAtTheFirstStep w(out);
  const std::string folder = utf8_path(out) + kPathSeparator;
  const std::string target = op == Op::Mosaic
                                 ? folder + "image3.bmp"
                                 : folder + "image3" + kPathSeparator + target_of(op, tile_name(4, 4), 4, 4);
  try {
    run(op, request, w);
    // Windows keeps a folder whose files a writer holds open.
    if (!w.gone) GTEST_SKIP() << "the system let no one remove the save folder during the run";
    FAIL() << "no failure";
  } catch (const Error& e) {
    // rfind with position 0 tests for a prefix. The system's own wording after the file name
    // varies, so it is left out of the comparison.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + target + "\". ", 0), 0u) << e.what();
    const std::string cause = e.cause();
    // Only the start and the end of the cause are fixed. The path between them may go on below the
    // save folder, for instance to "image3".
    EXPECT_EQ(cause.rfind("the folder '" + folder.substr(0, folder.size() - 1), 0), 0u) << cause;
    EXPECT_TRUE(cause.ends_with("' is gone: it was removed during the run")) << cause;
  }
}

TEST_P(EachOperation, AFolderWhereAFileShouldGoIsLeftAsItWas) {
  const Op op = GetParam();
  const std::string first = tile_name(33, 33, 'a'), second = tile_name(34, 34, 'b');
  add(first, test::solid_tile(4, 4, 1, 1, 1));
  add(second, test::solid_tile(4, 4, 2, 2, 2));
  test::tick(request, {2});
  // For the mosaic a folder named "image2.bmp"; for sorting one named like the second tile's target.
  const std::string sep(1, kPathSeparator);
  const std::string blocked =
      op == Op::Mosaic ? "image2.bmp" : "image2" + sep + target_of(op, second, 34, 34);
  fs::create_directories(fs_path(saved(blocked)));
  // A file inside makes the folder non-empty, and its survival shows that the run neither emptied
  // nor replaced the folder.
  test::write_file(saved(blocked + sep + "keep"), Bytes{'k'});
  const auto tiles_before = test::snapshot(tiles.path());

  EXPECT_EQ(failing(op),
            "Cannot create file \"" + saved(blocked) + "\". " + test::reason(test::Reason::FolderAsFile));
  EXPECT_EQ(test::read_file(saved(blocked + sep + "keep")), Bytes{'k'});
  // A sort writes tile by tile, so the first tile is already whole in its place when the second
  // one meets the folder.
  if (op != Op::Mosaic) {
    EXPECT_EQ(test::read_file(saved("image2" + sep + target_of(op, first, 33, 33))),
              test::solid_tile(4, 4, 1, 1, 1));
  }
  // names_below reports "/" on every system, so the expected name is built anew instead of reusing
  // blocked with its native separator.
  const std::string listed = op == Op::Mosaic ? blocked : "image2/" + target_of(op, second, 34, 34);
  std::vector<std::string> expected = {listed + "/", listed + "/keep"};
  if (op != Op::Mosaic)
    expected = {"image2/", "image2/" + target_of(op, first, 33, 33), listed + "/", listed + "/keep"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_below(save.path()), expected);
  expect_clean(tiles_before);

  // Only the obstacle is removed; the files of the failed run stay, so the second run also has to
  // cope with writing over them.
  fs::remove_all(fs_path(saved(blocked)));
  run(op);
  EXPECT_TRUE(fs::is_regular_file(fs_path(saved(blocked))));
  expect_clean(tiles_before);
}

TEST_P(EachOperation, ATileThatVanishesBetweenScanAndRunEndsTheRunAtIt) {
  const Op op = GetParam();
  for (const char c : {'a', 'b', 'c'})
    test::write_file(tiles.file(tile_name(5, 5, c)), test::solid_tile(4, 4, 7, 7, 7));
  scan_bmp_entries(tiles.str(), [this](const std::string& e) { request.entries.push_back(e); });
  ASSERT_EQ(request.entries.size(), 3u);
  // The middle entry is taken from the scan result, not by letter, so the test holds whatever
  // order the scan delivers.
  const std::string vanished = request.entries[1];
  const Bytes kept = test::read_file(vanished);
  fs::remove(fs_path(vanished));
  test::tick(request, {3});
  // Taken after the removal, so the comparison expects the two remaining tiles and would also
  // notice the missing one being created.
  const auto tiles_before = test::snapshot(tiles.path());

  EXPECT_EQ(failing(op), "Cannot open file \"" + vanished + "\". " + test::reason(test::Reason::MissingFile));
  // The one step belongs to the first tile; the vanished second one ends the run before its own
  // step.
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 3", "step"}));
  if (op == Op::Mosaic) {
    EXPECT_TRUE(names_below(save.path()).empty());
  } else {
    // The first tile in scan order may be any of the three, so its name is read from the request.
    const std::string first = target_of(op, bare_name(request.entries[0]), 5, 5);
    EXPECT_EQ(names_below(save.path()), (std::vector<std::string>{"image3/", "image3/" + first}));
    EXPECT_EQ(test::read_file(saved("image3/" + first)), test::solid_tile(4, 4, 7, 7, 7));
  }
  expect_clean(tiles_before);

  test::write_file(vanished, kept);
  run(op);
  if (op != Op::Mosaic) {
    // Four names: the folder "image3/" and the three tiles.
    EXPECT_EQ(names_below(save.path()).size(), 4u);
  }
  EXPECT_EQ(test::snapshot(tiles.path()).size(), 3u);
}

TEST_P(EachOperation, ATileThatIsAFolderEndsTheRunAtIt) {
  const Op op = GetParam();
  const std::string a = add(tile_name(1, 1, 'a'), test::solid_tile(4, 4, 1, 1, 1));
  const std::string folder = tiles.file(tile_name(2, 2, 'f'));
  fs::create_directory(fs_path(folder));
  test::write_file(folder + kPathSeparator + "inside", Bytes{'i'});
  const std::string c = tiles.file(tile_name(3, 3, 'c'));
  test::write_file(c, test::solid_tile(4, 4, 3, 3, 3));
  // A scan lists the folder like any tile.
  std::vector<std::string> scanned;
  scan_bmp_entries(tiles.str(), [&](const std::string& e) { scanned.push_back(e); });
  EXPECT_NE(std::find(scanned.begin(), scanned.end(), folder), scanned.end());
  // Set by hand to fix the order: a good tile, the folder, then a tile that must not be reached.
  request.entries = {a, folder, c};
  test::tick(request, {3});
  const auto tiles_before = test::snapshot(tiles.path());

  EXPECT_EQ(failing(op), "Cannot open file \"" + folder + "\". " + test::reason(test::Reason::FolderAsFile));
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 3", "step"}));
  if (op == Op::Mosaic) {
    EXPECT_TRUE(names_below(save.path()).empty());
  } else {
    const std::string first = target_of(op, tile_name(1, 1, 'a'), 1, 1);
    EXPECT_EQ(names_below(save.path()), (std::vector<std::string>{"image3/", "image3/" + first}));
    EXPECT_EQ(test::read_file(saved("image3/" + first)), test::solid_tile(4, 4, 1, 1, 1));
  }
  expect_clean(tiles_before);

  // The folder stays on disk and is just left out of the request, so the snapshot taken before
  // still has to match.
  request.entries = {a, c};
  run(op);
  expect_clean(tiles_before);
}

INSTANTIATE_TEST_SUITE_P(Operations, EachOperation, ::testing::Values(Op::Mosaic, Op::Sort, Op::Rename),
                         [](const auto& row) { return op_name(row.param); });

// One broken tile among good ones, in a ticked and in an unticked quadrant.

struct BrokenCase {
  // Used as the gtest test name, so it must be unique and made of letters, digits or underscores.
  std::string name;
  Op op;
  bool in_ticked_quadrant;
  Bytes broken;
  // The whole expected error text; it is compared for equality.
  std::string message;
};

// Without this, gtest would print the raw bytes of the struct, broken tile included.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class OneBrokenTile : public RunFaults, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(OneBrokenTile, EndsTheRunThereAndTheNextRunWorks) {
  const BrokenCase& c = GetParam();
  test::tick(request, {2});
  const Bytes good = test::solid_tile(6, 6, 90, 80, 70);
  add(tile_name(40, 40, 'a'), good);  // quadrant 2
  add(tile_name(3, 3, 'b'), good);    // quadrant 3, unticked
  // Quadrant 2 needs both coordinates to be 32 or more: (41, 41) is inside it, (1, 41) is not. The
  // letter 'x' is not used by the good tiles.
  const std::string broken_name = c.in_ticked_quadrant ? tile_name(41, 41, 'x') : tile_name(1, 41, 'x');
  const std::string broken = add(broken_name, c.broken);
  add(tile_name(42, 42, 'd'), good);  // quadrant 2, never reached
  const auto tiles_before = test::snapshot(tiles.path());

  EXPECT_EQ(failing(c.op), c.message);
  // Two good tiles give two steps, then the third entry fails. The count is the same in the
  // unticked quadrant, so a broken tile ends the run even where no output was asked for.
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 4", "step", "step"}));
  if (c.op == Op::Mosaic) {
    EXPECT_TRUE(names_below(save.path()).empty());
  } else {
    const std::string first = "image2/" + target_of(c.op, tile_name(40, 40, 'a'), 40, 40);
    // The good tile of the unticked quadrant 3 counted as a step but is not written, so only one
    // tile appears.
    EXPECT_EQ(names_below(save.path()), (std::vector<std::string>{"image2/", first}));
    EXPECT_EQ(test::read_file(saved(first)), good);
  }
  expect_clean(tiles_before);

  // The broken tile mended, the same run goes through.
  test::write_file(broken, good);
  const auto mended = test::snapshot(tiles.path());
  // Without clearing, the calls of the failed run would still stand in front of those of this one.
  window.calls.clear();
  run(c.op);
  EXPECT_EQ(window.calls.back(), c.op == Op::Mosaic ? "status Avancement" : "max 0");
  if (c.op == Op::Mosaic) {
    EXPECT_EQ(fs::file_size(saved("image2.bmp")), kImageFileSize);
  } else {
    // The folder plus tiles a, x and d make four names; with x in the unticked quadrant it is not
    // written and three remain.
    EXPECT_EQ(names_below(save.path()).size(), c.in_ticked_quadrant ? 4u : 3u);
  }
  expect_clean(mended);
}

// Long enough to be read as a header start, but it does not begin with the "BM" of a bitmap, so it
// is refused as not valid instead of as too short.
Bytes not_a_bitmap() { return Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

std::vector<BrokenCase> broken_cases() {
  const Bytes whole = test::solid_tile(6, 6, 1, 2, 3);
  // Losing 7 bytes at the end leaves the headers whole and the pixel data short, so the expected
  // error is a read error, not an invalid image.
  const Bytes truncated(whole.begin(), whole.end() - 7);
  const std::string short_read = "Stream read error", not_valid = "Bitmap image is not valid";
  const std::string too_large = test::out_of_memory_message();
  std::vector<BrokenCase> cases;
  // Each fault is tried in both places with the same expected message; the suffix keeps the test
  // names apart.
  for (const bool ticked : {true, false}) {
    const std::string where = ticked ? "Ticked" : "Unticked";
    cases.push_back({"MosaicTruncated" + where, Op::Mosaic, ticked, truncated, short_read});
    cases.push_back({"SortTruncated" + where, Op::Sort, ticked, truncated, short_read});
    cases.push_back({"SortNotABitmap" + where, Op::Sort, ticked, not_a_bitmap(), not_valid});
    // 60000 by 60000 is 3,600,000,000 pixels, so the tile has to end in the out-of-memory message
    // instead of a crash.
    cases.push_back({"RenameBomb" + where, Op::Rename, ticked, test::rle_bomb(60000, 60000), too_large});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lists, OneBrokenTile, ::testing::ValuesIn(broken_cases()),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace ti
