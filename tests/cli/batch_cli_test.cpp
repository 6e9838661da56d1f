// traitement-images-batch as a user runs it: what it prints, what it exits
// with, and what it writes, against the operations it stands for.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "cli/batch_runner.h"
#include "core/bmp/bmp_format.h"
#include "core/grid/fonctions_images.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/sample_tiles.h"
#include "core/jobs/sort.h"
#include "core/messages.h"
#include "core/version.h"
#include "reference/bitmap.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::batch;
using test::BatchRun;
using test::Bytes;
using test::Outcome;
using test::Output;
namespace fs = std::filesystem;

// What a successful mosaic, sort or rename leaves on standard output when it is not a terminal.
// The tests compare it for equality, so one more line printed on success would fail them.
const std::string kDone = test::written_text("Traitement Terminé") + test::kNewline;

// The same list through the operation, for comparing what the command wrote.
JobRequest request_for(const std::vector<std::string>& entries, const std::string& save,
                       std::initializer_list<int> ticked) {
  // The ticked numbers must be the digits the command gets after --quadrants: "--quadrants 3" goes
  // with {3}. With different ones the two runs would not stand for the same job, and comparing
  // their files or messages would prove nothing.
  JobRequest request;
  request.entries = entries;
  request.save_folder = save;
  test::tick(request, ticked);
  return request;
}

// Anything but "mosaic" goes to the sort, and anything but "sort" there writes names with their
// position, so "rename" is reached as the fallback and a misspelt command would be run as a
// rename. Errors are left to pass through, which window_message relies on.
void run_operation(const std::string& command, const JobRequest& request) {
  // The view is needed by the operations but is not looked at afterwards: callers judge a run by
  // the files it wrote or by the error it threw.
  test::RecordingView w;
  if (command == "mosaic")
    run_mosaic(request, w);
  else
    run_sort({request, command == "sort" ? TargetName::Bare : TargetName::WithPosition}, w);
}

// The message the window's error box would show for the same run.
std::string window_message(const std::string& command, const JobRequest& request) {
  // The operation runs for real and may write into the request's save folder before it fails, so a
  // caller that compares folders gives it one of its own. An Error alone becomes text here;
  // another kind of exception goes on and fails the test.
  try {
    run_operation(command, request);
  } catch (const Error& e) {
    return e.what();
  }
  // A run that unexpectedly succeeds gives a text that can't match an expected failure message, so
  // the comparison in the caller fails with something readable.
  return "(no failure)";
}

// A save folder holding good images and a quadrant folder, a folder of
// tiles, a plain file, and a name that is nothing: what usage errors must
// leave alone.
struct Scene {
  // This must stay the first member: the strings below are initialised from it, and members are
  // initialised in the order of their declaration.
  test::TempDir base;
  std::string save = base.file("save");
  std::string tiles = base.file("tiles");
  std::string empty = base.file("empty");
  std::string tile = base.file("tiles/12A18C215t.bmp");
  std::string file = base.file("plain.txt");
  // The constructor makes nothing under this name. A run that created it, for instance for a save
  // folder given without --parents, would show as a difference between the snapshots.
  std::string missing = base.file("missing");

  Scene() {
    // Making image3 makes the save folder above it too, so the images below have a folder to be
    // written to.
    fs::create_directories(fs_path(save + kPathSeparator + "image3"));
    // Four bytes of text are enough: these files are not read as pictures, they are there to be
    // compared. A run that emptied, replaced or removed one would change the snapshot.
    for (int q = 1; q <= 4; ++q)
      test::write_file(save + kPathSeparator + "image" + std::to_string(q) + ".bmp",
                       Bytes{'g', 'o', 'o', 'd'});
    fs::create_directory(fs_path(tiles));
    fs::create_directory(fs_path(empty));
    test::write_file(tile, test::solid_tile(2, 2, 1, 2, 3));
    test::write_file(file, Bytes{'x'});
  }

  // {save}, {tiles}, {empty}, {tile}, {file} and {missing} replaced.
  std::string fill(std::string text) const {
    // The table points at the members instead of copying them, so it has to stay local to a call
    // on a living Scene.
    const std::pair<const char*, const std::string*> names[] = {{"{save}", &save},   {"{tiles}", &tiles},
                                                                {"{empty}", &empty}, {"{tile}", &tile},
                                                                {"{file}", &file},   {"{missing}", &missing}};
    // The search starts again from the front until the key is gone, which handles a key that
    // occurs twice, as in "'{tiles}' is a folder: --scan '{tiles}' appends its *.bmp entries". A
    // path that held its own key would keep the loop going for ever.
    for (const auto& [key, value] : names)
      for (std::size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, std::strlen(key), *value);
    return text;
  }
};

// Both args and message may hold the placeholders of Scene::fill. They are filled from the same
// Scene, so the path expected in the message is exactly the one given on the command line.
struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  std::string message;  // the one line after "traitement-images-batch: "
};
// GoogleTest finds this overload through the type's namespace and prints the case's name with a
// failure. Without it the report would show the raw bytes of the struct. The other case types here
// have one for the same reason.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds nothing; the Scene is made in the test body, so every row starts from fresh
// folders and no row can see what another did.
class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

// One line that names the problem, the hint, exit 2, and nothing written:
// the good images stay, however the save folder or the list was misnamed.
TEST_P(UsageErrors, OneLineAHintAndNothingWritten) {
  Scene scene;
  // The snapshot is taken of the whole base, not just the save folder, so a file dropped beside it
  // is noticed as well. It has to come after the Scene is built and before the command runs.
  const auto before = test::snapshot(scene.base.path());
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) args.push_back(scene.fill(a));
  // The command runs from the base, so a relative name such as the "o.bmp" of
  // AnotherCommandsOption would also land inside the compared folder if it were written.
  const Outcome r = batch(BatchRun{args, Output::File, scene.base.str()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, test::usage_error(scene.fill(GetParam().message)));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::snapshot(scene.base.path()), before);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores. Some rows have more than one thing wrong and fix which is told:
// UnknownJoinedOption gives no --save either, yet the unknown option is what the message names. A
// new check placed before an existing one can therefore change the expected line of other rows.
INSTANTIATE_TEST_SUITE_P(
    BatchCommand, UsageErrors,
    ::testing::Values(
        UsageCase{"NoCommand", {}, "no command given"},
        UsageCase{
            "UnknownCommand",
            {"paint"},
            "unknown command 'paint' (commands: mosaic, sort, rename, check, sample, place, name, help)"},
        UsageCase{
            "OptionBeforeCommand",
            {"--save", "{save}", "mosaic"},
            "no command before '--save' (commands: mosaic, sort, rename, check, sample, place, name, help)"},
        UsageCase{"NoSaveFolder", {"mosaic", "{tile}"}, "mosaic needs --save DIR"},
        UsageCase{"SaveWithoutValue", {"mosaic", "--save"}, "--save needs a value"},
        UsageCase{"EmptySaveFolder",
                  {"mosaic", "--save", "", "{tile}"},
                  "--save needs a folder, not an empty text"},
        UsageCase{"BlankSaveFolder",
                  {"sort", "--save", "  ", "{tile}"},
                  "--save needs a folder, not an empty text"},
        UsageCase{"EmptySaveFolderJoined",
                  {"rename", "--save=", "{tile}"},
                  "--save needs a folder, not an empty text"},
        UsageCase{"MissingSaveFolder",
                  {"sort", "--save", "{missing}", "{tile}"},
                  "save folder '{missing}' does not exist (--parents makes it)"},
        UsageCase{"SaveFolderIsAFile",
                  {"mosaic", "--save", "{file}", "{tile}"},
                  "save folder '{file}' is not a folder"},
        UsageCase{"MissingScanFolder",
                  {"mosaic", "--save", "{save}", "--scan", "{missing}"},
                  "--scan '{missing}': no such folder"},
        UsageCase{"ScanOfAFile",
                  {"mosaic", "--save", "{save}", "--scan", "{file}"},
                  "--scan '{file}': not a folder"},
        UsageCase{"MissingScanFolderAmongFiles",
                  {"sort", "--save", "{save}", "{tile}", "--scan={missing}"},
                  "--scan '{missing}': no such folder"},
        UsageCase{"EmptyScanFolderName",
                  {"mosaic", "--save", "{save}", "--scan", ""},
                  "--scan needs a folder, not an empty text"},
        UsageCase{"ScanFindsNothing",
                  {"mosaic", "--save", "{save}", "--scan", "{empty}"},
                  "the list is empty: --scan found no *.bmp entry"},
        UsageCase{"NoTiles", {"mosaic", "--save", "{save}"}, "no tiles given: name FILEs or --scan DIR"},
        UsageCase{"CheckWithoutTiles", {"check"}, "no tiles given: name FILEs or --scan DIR"},
        UsageCase{"AFolderAsAFile_mosaic",
                  {"mosaic", "--save", "{save}", "{tile}", "{tiles}"},
                  "'{tiles}' is a folder: --scan '{tiles}' appends its *.bmp entries"},
        UsageCase{"AFolderAsAFile_sort",
                  {"sort", "--save", "{save}", "{tiles}", "{tile}"},
                  "'{tiles}' is a folder: --scan '{tiles}' appends its *.bmp entries"},
        UsageCase{"AFolderAsAFile_rename",
                  {"rename", "--save", "{save}", "--", "{empty}"},
                  "'{empty}' is a folder: --scan '{empty}' appends its *.bmp entries"},
        UsageCase{"AFolderAsAFile_check",
                  {"check", "{tiles}"},
                  "'{tiles}' is a folder: --scan '{tiles}' appends its *.bmp entries"},
        UsageCase{"BadQuadrants",
                  {"sort", "--save", "{save}", "--quadrants", "15", "{tile}"},
                  "--quadrants takes the digits 1 to 4, not '15'"},
        UsageCase{"UnknownOption",
                  {"rename", "--save", "{save}", "--colour", "{tile}"},
                  "unknown option '--colour'"},
        UsageCase{"UnknownJoinedOption", {"rename", "--colour=red", "{tile}"}, "unknown option '--colour'"},
        UsageCase{"UnknownShortOption", {"check", "-x", "{tile}"}, "unknown option '-x'"},
        UsageCase{"AnotherCommandsOption",
                  {"sort", "--save", "{save}", "--overview", "o.bmp", "{tile}"},
                  "sort takes no option --overview"},
        UsageCase{"FlagWithAValue", {"check", "--json=yes", "{tile}"}, "--json takes no value"},
        UsageCase{
            "GivenTwice", {"mosaic", "--save", "{save}", "--save={save}", "{tile}"}, "--save is given twice"},
        UsageCase{"OverviewInAMissingFolder",
                  {"mosaic", "--save", "{save}", "--overview", "{missing}/o.bmp", "{tile}"},
                  "--overview '{missing}/o.bmp': no folder '{missing}'"},
        UsageCase{"OverviewIsAFolder",
                  {"mosaic", "--save", "{save}", "--overview={empty}", "{tile}"},
                  "--overview '{empty}' is a folder"},
        UsageCase{"SampleWithoutFolder", {"sample"}, "sample needs a folder"},
        UsageCase{"SampleWithTwoFolders",
                  {"sample", "{empty}", "{missing}"},
                  "sample takes one folder, not also '{missing}'"},
        UsageCase{"SampleBits",
                  {"sample", "{empty}", "--bits", "12"},
                  "--bits takes 1, 4, 8, 16, 24 or 32, not 12"},
        UsageCase{"SampleRle", {"sample", "{empty}", "--bits", "24", "--rle"}, "--rle needs --bits 4 or 8"},
        UsageCase{
            "SampleCount", {"sample", "{empty}", "--count", "many"}, "--count wants a number, not 'many'"},
        UsageCase{"SampleCountJoined", {"sample", "{empty}", "--count=-3"}, "--count cannot be negative"}),
    [](const auto& row) { return row.param.name; });

// Help and version go to standard output with exit 0 and an empty standard error, so they can be
// piped. The three spellings of a command's help, "mosaic --help", "help mosaic" and "--help
// mosaic", must give the same text.
TEST(BatchCommand, HelpAndVersion) {
  const Outcome help = batch({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("traitement-images-batch mosaic --save DIR"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(batch({"help"}).out, help.out);
  // A command's own, anywhere before "--", whatever else is there.
  for (const std::string command : {"mosaic", "sort", "rename", "check", "sample", "place", "name"}) {
    const Outcome own = batch({command, "--help"});
    EXPECT_EQ(own.code, 0) << command;
    // rfind with position 0 can match at the very beginning only, so a result of 0 means "starts
    // with". The same test is used below wherever just the head of an output is fixed.
    EXPECT_EQ(own.out.rfind("Usage: traitement-images-batch " + command + " ", 0), 0u) << own.out;
    EXPECT_NE(own.out.find(test::written_text("Examples:")), std::string::npos) << command;
    // Without this the command could answer with the general help, and the comparisons between the
    // spellings would still agree.
    EXPECT_NE(own.out, help.out);
    EXPECT_EQ(batch({"help", command}).out, own.out) << command;
    EXPECT_EQ(batch({"--help", command}).out, own.out) << command;
  }
  // The unknown option would be a usage error by itself, but a request for help wins over it, even
  // when it comes later on the line.
  EXPECT_EQ(batch({"mosaic", "--colour", "-h"}).out, batch({"mosaic", "--help"}).out);

  const Outcome version = batch({"sort", "--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, std::string("traitement-images-batch ") + kVersion + test::kNewline);
  EXPECT_EQ(version.err, "");
}

// Every option takes its value after "=" too, and does the same with it.
TEST(BatchCommand, AnOptionsValueMayFollowAnEqualsSign) {
  test::TempDir tiles;
  SampleOptions options;
  // Twelve tiles of 8 by 8 keep the six runs below quick; what matters is that some of them fall
  // in quadrant 3, which the check for an empty result makes sure of.
  options.count = 12;
  options.size = 8;
  write_sample_tiles(tiles.str(), options);
  for (const std::string command : {"mosaic", "sort", "rename"}) {
    test::TempDir apart, joined;
    const Outcome a = batch({command, "--save", apart.str(), "--quadrants", "3", "--scan", tiles.str()});
    const Outcome j = batch({command, "--save=" + joined.str(), "--quadrants=3", "--scan=" + tiles.str()});
    // If the separated form fails there is nothing to compare with, so the test stops here; the
    // joined form is merely expected to succeed, to let the remaining checks report too.
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(j.code, 0) << j.err;
    EXPECT_EQ(j.out, kDone);
    const auto written = test::snapshot(joined.path());
    // Two empty folders are equal as well, so the comparison that follows says something only when
    // files were written.
    EXPECT_FALSE(written.empty()) << command;
    EXPECT_EQ(written, test::snapshot(apart.path())) << command;
  }
  test::TempDir apart, joined;
  // --rle goes with --bits 4 or 8, so 8 is given here; with another depth the command would refuse
  // the line, as the SampleRle row shows.
  ASSERT_EQ(batch({"sample", apart.str(), "--count", "3", "--size", "20", "--bits", "8", "--rle"}).code, 0);
  const Outcome s = batch({"sample", joined.str(), "--count=3", "--size=20", "--bits=8", "--rle"});
  EXPECT_EQ(s.code, 0) << s.err;
  EXPECT_EQ(test::snapshot(joined.path()).size(), 3u);
  EXPECT_EQ(test::snapshot(joined.path()), test::snapshot(apart.path()));
}

// After "--" every argument is a file, one that looks like an option too;
// a final "--" adds nothing.
TEST(BatchCommand, EverythingAfterTwoDashesIsAFile) {
  test::TempDir here, save;
  // Folders named like options make the relative paths of the tiles begin with "--scan" and "-q".
  // An absolute path would begin with something else and could not be mistaken for an option.
  fs::create_directory(here.path() / "--scan");
  fs::create_directory(here.path() / "-q");
  const std::string a = std::string("--scan") + kPathSeparator + test::tile_name(40, 40);
  const std::string b = std::string("-q") + kPathSeparator + test::tile_name(41, 40);
  test::write_file(here.file(a), test::solid_tile(2, 2, 1, 2, 3));
  test::write_file(here.file(b), test::solid_tile(2, 2, 4, 5, 6));

  // The command runs from the folder that holds the tiles, so a and b can be given as they are.
  // Both lie in quadrant 2, at X 40 and 41 and Z 40, which is why that one is ticked.
  const Outcome both = batch(
      BatchRun{{"sort", "--save", save.str(), "--quadrants", "2", "--", a, b}, Output::File, here.str()});
  EXPECT_EQ(both.code, 0) << both.err;
  EXPECT_EQ(both.out, kDone);
  EXPECT_EQ(test::snapshot(save.path()).size(), 3u);  // image2/ and both tiles

  test::TempDir again;
  const std::string plain = here.file("12A18C215t.bmp");
  test::write_file(plain, test::solid_tile(2, 2, 1, 2, 3));
  const Outcome last = batch({"rename", "--save", again.str(), "--quadrants", "2", plain, "--"});
  EXPECT_EQ(last.code, 0) << last.err;
  // The two entries are image2/ and the renamed tile. Had the final "--" been taken for a file,
  // the run would have failed, as the next one does.
  EXPECT_EQ(test::snapshot(again.path()).size(), 2u);

  // A "--" after "--" is a file like any other.
  const Outcome dashes =
      batch(BatchRun{{"sort", "--save", save.str(), "--", a, "--"}, Output::File, here.str()});
  // The exit status is 1, not 2: the command line itself is accepted, and the job fails when it
  // comes to an entry that does not exist.
  EXPECT_EQ(dashes.code, 1);
  EXPECT_EQ(dashes.err,
            "--: Cannot open file \"--\". " + test::reason(test::Reason::MissingFile) + test::kNewline);
}

// The paths are written with "/" and turned into the platform's form by the test. The refusal
// chooses what is checked: when empty the run must succeed and write the overview, otherwise it
// must be refused and leave the folder untouched.
struct OverviewFolderCase {
  std::string name;
  std::string save, overview;  // under the test's folder
  bool parents;
  std::string refusal;  // the usage error, with {base}; empty: the run makes the folder
};
void PrintTo(const OverviewFolderCase& c, std::ostream* os) { *os << c.name; }

class TheOverviewsFolder : public ::testing::TestWithParam<OverviewFolderCase> {};

// --parents makes the overview's folder with the save folder when it lies
// in it, however spelled; anywhere else it must exist, and nothing is made.
TEST_P(TheOverviewsFolder, IsMadeByParentsInsideTheSaveFolderOnly) {
  const OverviewFolderCase& c = GetParam();
  test::TempDir base;
  // The separator is exchanged over the whole path, base included. Where the platform's separator
  // is "/" already, this changes nothing.
  const auto at = [&](const std::string& relative) {
    std::string path = base.str() + kPathSeparator + relative;
    for (char& ch : path)
      if (ch == '/') ch = kPathSeparator;
    return path;
  };
  test::write_file(at("12A18C215t.bmp"), test::solid_tile(2, 2, 1, 2, 3));
  std::vector<std::string> args = {"mosaic", "-q", "--save", at(c.save), "--overview", at(c.overview)};
  if (c.parents) args.push_back("--parents");
  args.push_back(at("12A18C215t.bmp"));
  // Taken after the tile is written, so the tile is part of both snapshots. In each refused row
  // the save folder "out" does not exist yet either, and equality proves that it was not made
  // before the overview's folder was refused.
  const auto before = test::snapshot(base.path());
  const Outcome r = batch(args);
  if (c.refusal.empty()) {
    EXPECT_EQ(r.code, 0) << r.err;
    // A full 24-bit picture of 962 by 962: a row is 962 * 3 = 2886 bytes, padded to 2888 as BMP
    // rows end on a multiple of four. 2888 * 962 + 14 + 40 gives 2778310 bytes, the 14 and 40
    // being the file header and the info header.
    EXPECT_EQ(test::read_file(at(c.overview)).size(),
              bmp::row_stride(962, 24) * 962 + bmp::kFileHeaderSize + 40);
  } else {
    EXPECT_EQ(r.code, 2);
    std::string refusal = c.refusal;
    // {folder} is the parent of the overview's path: for "out/a/overview.bmp" it is the base
    // followed by out/a. The message must name the folder that is lacking, not the file that was
    // to go there.
    for (const auto& [key, value] : {std::pair{"{overview}", at(c.overview)},
                                     std::pair{"{folder}", utf8_path(fs_path(at(c.overview)).parent_path())}})
      for (std::size_t i; (i = refusal.find(key)) != std::string::npos;)
        refusal.replace(i, std::strlen(key), value);
    EXPECT_EQ(r.err, test::usage_error(refusal));
    EXPECT_EQ(test::snapshot(base.path()), before);
  }
}

// ANameThatBeginsAlike guards against comparing paths as text: "out2" begins with "out" but lies
// beside it, so --parents must not make it. SpelledAnotherWay is the opposite trap, where "out/."
// and "out/x/../a" differ as text although the second lies in the first. WithoutParents expects
// the hint about --parents, since there the option would help; the last two rows have it already
// and expect no hint.
INSTANTIATE_TEST_SUITE_P(
    BatchCommand, TheOverviewsFolder,
    ::testing::Values(
        OverviewFolderCase{"TheSaveFolderItself", "out", "out/overview.bmp", true, ""},
        OverviewFolderCase{"BelowTheSaveFolder", "out", "out/a/b/overview.bmp", true, ""},
        OverviewFolderCase{"BelowANewSaveFolder", "new/out", "new/out/a/overview.bmp", true, ""},
        OverviewFolderCase{"SpelledAnotherWay", "out/.", "out/x/../a/overview.bmp", true, ""},
        OverviewFolderCase{"WithoutParents", "out", "out/a/overview.bmp", false,
                           "--overview '{overview}': no folder '{folder}' (--parents makes it)"},
        OverviewFolderCase{"BesideTheSaveFolder", "out", "outside/overview.bmp", true,
                           "--overview '{overview}': no folder '{folder}'"},
        OverviewFolderCase{"ANameThatBeginsAlike", "out", "out2/overview.bmp", true,
                           "--overview '{overview}': no folder '{folder}'"}),
    [](const auto& row) { return row.param.name; });

// Neither a nor b exists, so three levels have to be made. No quadrants are given, and the copy in
// image2 shows that quadrant 2 is ticked by default.
TEST(BatchCommand, ParentsMakesTheSaveFolder) {
  test::TempDir base;
  const std::string save = base.file("a/b/save");
  test::write_file(base.file("12A18C215t.bmp"), test::solid_tile(2, 2, 1, 2, 3));
  const Outcome r = batch({"sort", "--parents", "--save", save, base.file("12A18C215t.bmp")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(fs_path(save + kPathSeparator + "image2" + kPathSeparator + "12A18C215t.bmp")));

  // A folder that cannot be made is the job's failure, not bad usage.
  test::write_file(base.file("plain"), Bytes{'x'});
  // "plain" is a file, so no folder can be made below it. The line is well formed and the attempt
  // is part of the work, hence exit 1 where a misnamed save folder without --parents gives 2.
  const Outcome through =
      batch({"sort", "--parents", "--save", base.file("plain/save"), base.file("12A18C215t.bmp")});
  EXPECT_EQ(through.code, 1);
  // The message is compared up to the colon; the system's reason after it is left open, and the
  // whole text is printed if the head does not match.
  EXPECT_EQ(
      through.err.rfind(
          "traitement-images-batch: cannot make the save folder '" + base.file("plain/save") + "': ", 0),
      0u)
      << through.err;
}

// The command is a keyword which the test turns into arguments. A new keyword needs its own line
// there, otherwise the command would run with no arguments at all.
struct OutputCase {
  std::string name;
  Output output;
  std::string command;  // "job", "help", "version", "check" or "failing check" (an entry a job would fail on)
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputFailures : public ::testing::TestWithParam<OutputCase> {};

// Output that cannot be written is a failure, told on standard error; a
// reader that went away ends the program quietly with a status of its own,
// whatever else it would have said. The job itself is done either way.
TEST_P(OutputFailures, AreToldOrEndQuietly) {
  // The folders are made for each row, including those that need just the help or the version, so
  // that the arguments can be built in one place.
  test::TempDir tiles, save;
  const std::string tile = tiles.file("12A18C215t.bmp");
  test::write_file(tile, test::solid_tile(2, 2, 1, 2, 3));
  std::vector<std::string> args;
  const std::string& command = GetParam().command;
  if (command == "job") args = {"sort", "--save", save.str(), tile};
  if (command == "help") args = {"--help"};
  if (command == "version") args = {"--version"};
  // The tile is a good one, so the exit status 1 expected with a full or closed output comes from
  // the output and not from the report.
  if (command == "check") args = {"check", tile};
  // This report would end in a failure of its own. With a reader that went away, 141 and silence
  // must still win over it.
  if (command == "failing check") args = {"check", tile, tiles.file("missing.bmp")};
  const Outcome r = batch(BatchRun{args, GetParam().output});
  if (GetParam().output == Output::BrokenPipe) {
    // 141 is 128 + 13, what a shell reports for a program ended by SIGPIPE, so a script sees the
    // usual status at the end of a pipeline.
    EXPECT_EQ(r.code, 141);
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.code, 1);
  }
  const std::string head = "traitement-images-batch: cannot write to standard output: ";
#ifdef _WIN32
  if (GetParam().output != Output::BrokenPipe) {
    // On Windows just the head of the line is fixed and the reason after it is left open;
    // elsewhere the whole line is compared.
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  }
#else
  if (GetParam().output != Output::BrokenPipe) {
    // A write to a full device fails with ENOSPC, a write to a closed descriptor with EBADF.
    // Broken pipes do not come here, so two values are enough.
    const int error = GetParam().output == Output::Full ? ENOSPC : EBADF;
    EXPECT_EQ(r.err, head + system_reason(error) + "\n");
  }
#endif
  // The closing line could not be delivered, but the tile must have been copied all the same, byte
  // for byte: losing the output must not stop or undo the job.
  if (command == "job") {
    EXPECT_EQ(test::read_file(save.file("image2/12A18C215t.bmp")), test::read_file(tile));
  }
}

// The rows are built in a function because a preprocessor condition chooses among them: thirteen
// where a full device can be used (four commands by three outputs, and the failing check), nine on
// Windows.
std::vector<OutputCase> output_cases() {
  std::vector<OutputCase> cases;
  for (const std::string command : {"job", "help", "version", "check"}) {
#ifndef _WIN32
    cases.push_back({"DeviceFull_" + command, Output::Full, command});
#endif
    cases.push_back({"Closed_" + command, Output::Closed, command});
    cases.push_back({"BrokenPipe_" + command, Output::BrokenPipe, command});
  }
  // Added by hand since the command's keyword holds a blank, which a test name may not, and since
  // this one is of interest for a broken pipe alone.
  cases.push_back({"BrokenPipe_failing_check", Output::BrokenPipe, "failing check"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(BatchCommand, OutputFailures, ::testing::ValuesIn(output_cases()),
                         [](const auto& row) { return row.param.name; });

// make is called twice for one row, with the same tiles but another save folder, so that the
// command and the comparison run meet the same fault. It must therefore give the same result when
// repeated.
struct NamedFailure {
  std::string name;
  std::string command;
  // Makes the failing entry in `tiles` (or the fault in `save`) and returns
  // the entry as listed, or "" when the fault is in the save folder.
  std::function<std::string(const test::TempDir& tiles, const test::TempDir& save)> make;
  std::string subject = {};  // the image named when the fault is in the save folder
  // When empty, the failure is expected to be one line: the message says enough, as it does for a
  // file that does not exist.
  std::string cause = {};    // the second line, when the window's message is terse
};
void PrintTo(const NamedFailure& c, std::ostream* os) { *os << c.name; }

class FailuresNameTheEntry : public ::testing::TestWithParam<NamedFailure> {};

// The entry, as listed, then exactly the window's message for the same run;
// after a terse message, its cause in plain words.
TEST_P(FailuresNameTheEntry, BeforeTheWindowsMessage) {
  // Two save folders, because window_message writes too: the tile before the failing one may
  // already be copied when the error comes, and the command must start from a folder without it.
  test::TempDir tiles, save, save_for_window;
  const std::string good = tiles.file(test::tile_name(1, 1));
  test::write_file(good, test::solid_tile(2, 2, 1, 2, 3));
  const std::string bad = GetParam().make(tiles, save);
  GetParam().make(tiles, save_for_window);
  // The failing entry stands between two good ones, so a command that named the first or the last
  // entry of the list instead would be caught.
  const std::vector<std::string> entries =
      bad.empty() ? std::vector<std::string>{good} : std::vector<std::string>{good, bad, good};
  const std::string& command = GetParam().command;
  std::vector<std::string> args = {command, "--save", save.str(), "--quadrants", "3"};
  args.insert(args.end(), entries.begin(), entries.end());
  const Outcome r = batch(args);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  const std::string subject = bad.empty() ? save.file(GetParam().subject) : bad;
  // The window's run writes elsewhere: its paths, put back as the command's.
  std::string message = window_message(command, request_for(entries, save_for_window.str(), {3}));
  // The message may hold the path of a save folder, and the two runs have different ones.
  // Replacing the other run's path by the command's makes the texts comparable; a message without
  // a path is left as it is.
  for (std::size_t at; (at = message.find(save_for_window.str())) != std::string::npos;)
    message.replace(at, save_for_window.str().size(), save.str());
  std::string expected = subject + ": " + message + test::kNewline;
  if (!GetParam().cause.empty()) expected += "traitement-images-batch: " + GetParam().cause + test::kNewline;
  EXPECT_EQ(r.err, expected);
}

INSTANTIATE_TEST_SUITE_P(
    BatchCommand, FailuresNameTheEntry, ::testing::ValuesIn([] {
      // The lambda is called on the spot and its result handed to ValuesIn, which lets the rows be
      // made in a loop over the commands.
      std::vector<NamedFailure> cases;
      for (const std::string command : {"mosaic", "sort"}) {
        // A file of these bytes among the tiles, under this name.
        const auto tile = [](const std::string& name, const Bytes& bytes) {
          // Name and bytes are captured by copy: the function is stored in the row and called when
          // the test runs, long after the arguments given here are gone.
          return [name, bytes](const test::TempDir& tiles, const test::TempDir&) {
            test::write_file(tiles.file(name), bytes);
            return tiles.file(name);
          };
        };
        // Used with the names that do not read. The bytes are those of a good tile, so the name is
        // the one thing that can fail.
        const Bytes good = test::solid_tile(2, 2, 1, 2, 3);
        const std::string no_hex = ", which is no hexadecimal digit";
        cases.push_back({"Truncated_" + command, command, tile("3B9ACA00t.bmp", test::truncated_tile()), "",
                         test::kTruncatedTileCause});
        cases.push_back({"UnreadableName_" + command, command, tile("hello.bmp", good), "",
                         "name rule, step 4: 'hell', what is left of 'hello.bmp' to read in hexadecimal, "
                         "holds 'h'" +
                             no_hex});
        // 12345 in hexadecimal is 74565, five characters, and dropping six leaves nothing. F4240
        // is 1000000, seven characters, so one is left: it is the smallest code that still gives a
        // position.
        cases.push_back(
            {"TooShortAName_" + command, command, tile("12345t.bmp", good), "",
             "name rule, step 5: the tile code 12345 is 74565 in decimal: six characters or fewer "
             "leave nothing once the first six are dropped (the smallest code that reads is "
             "F4240, 1000000)"});
        cases.push_back({"AnImageAmongTheTiles_" + command, command, tile("image1.bmp", good), "",
                         "name rule, step 4: 'image', what is left of 'image1.bmp' to read in hexadecimal, "
                         "holds 'i'" +
                             no_hex +
                             " (a mosaic writes image1.bmp to image4.bmp: saved among the tiles, they are "
                             "listed with them)"});
        cases.push_back({"Missing_" + command, command, [](const test::TempDir& tiles, const test::TempDir&) {
                           return tiles.file(test::tile_name(2, 2));
                         }});
        // 64 bytes are more than the 54 of a BMP file header and info header, so the file is
        // refused for its first two letters and the cause does not speak of its size. The six
        // bytes of AShortText get the size in the cause as well.
        cases.push_back({"NotABitmap_" + command, command, tile(test::tile_name(3, 3), Bytes(64, 'x')), "",
                         "the file begins with 'xx', not 'BM': it is no BMP file"});
        cases.push_back({"AShortText_" + command, command,
                         tile(test::tile_name(3, 4), Bytes{'h', 'e', 'l', 'l', 'o', '\n'}), "",
                         "the file is 6 bytes and begins with 'he', not 'BM': it is no BMP file"});
        test::BmpFile planes;
        planes.width = planes.height = 2;
        // The picture has its size and its pixels, so what the header claims about its planes is
        // what the reader must object to.
        planes.planes = 2;
        planes.pixels = Bytes(16, 0);
        cases.push_back({"TwoPlanes_" + command, command, tile(test::tile_name(3, 5), planes.bytes()), "",
                         "the header's planes are 2: a BMP picture has 1"});
      }
      // A name the file system takes, once X_Z_ is in front of it no more.
      cases.push_back(
          {"TileCannotBeCreated_rename", "rename", [](const test::TempDir& tiles, const test::TempDir&) {
             // The name is filled with zeros to 253 characters, which leaves the hexadecimal value
             // unchanged. It can be created, but with "4_4_" in front it is 257 long, beyond the
             // 255 that common file systems take, so opening the target fails while the tile
             // itself reads well.
             const std::string name =
                 std::string(253 - test::tile_name(4, 4).size(), '0') + test::tile_name(4, 4);
             test::write_file(tiles.file(name), test::solid_tile(2, 2, 1, 2, 3));
             return tiles.file(name);
           }});
      return cases;
    }()),
    [](const auto& row) { return row.param.name; });

#ifndef _WIN32
// A file that can grow no further: the file being written is named, the
// job's message after it, and the system's reason on the next line.
TEST(BatchCommand, AFileSizeLimitNamesWhatWasBeingWrittenAndWhy) {
  test::TempDir tiles;
  const std::string tile = tiles.file(test::tile_name(1, 1));
  test::write_file(tile, test::solid_tile(240, 240, 1, 2, 3));  // 172854 bytes
  const std::string why = "traitement-images-batch: " + system_reason(EFBIG) + "\n";
  {
    test::TempDir save;
    // The last number is the largest file the command may write. At 100000 bytes the copy of a
    // tile of 172854 breaks off midway, which is a failing write and not a failing open.
    const Outcome r = batch(BatchRun{{"sort", "--save", save.str(), tile}, Output::File, "", 100000});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, save.file("image3/" + test::tile_name(1, 1)) + ": Stream write error\n" + why);
  }
  {
    test::TempDir save;
    // Two quadrants are ticked and both images would exceed the limit: 32 cells of 240 pixels make
    // 7680 by 7680. The message must name image3.bmp, the one whose writing failed first.
    const Outcome r = batch(
        BatchRun{{"mosaic", "--save", save.str(), "--quadrants", "34", tile}, Output::File, "", 1000000});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, save.file("image3.bmp") + ": Stream write error\n" + why);
  }
  {
    test::TempDir made;
    const Outcome r = batch(BatchRun{{"sample", made.str(), "--count", "1"}, Output::File, "", 100000});
    EXPECT_EQ(r.code, 1);
    // The tile's own name is not spelled out: the test fixes what stands before it, the folder,
    // and what stands after it, the message and the reason.
    const std::string head = "traitement-images-batch: " + made.str() + kPathSeparator;
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with(".bmp: Stream write error\n" + why)) << r.err;
  }
}

// A full disk, as a small file system (where the test may mount one): the
// same, with the earlier files of those names left as they were.
TEST(BatchCommand, AFullDiskNamesWhatWasBeingWrittenAndWhy) {
  test::TempDir base;
  const std::string tile = base.file(test::tile_name(1, 1));
  test::write_file(tile, test::solid_tile(240, 240, 1, 2, 3));  // 172854 bytes
  const std::string small = base.make_folder("small");
  // 256k is 262144 bytes: enough for the older copy of 172854, but not for a second one beside it.
  // Sorting thus runs out of room while the earlier file is still there, which is the case to be
  // tested.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "no small file system to fill: mounting one needs root (" << std::strerror(errno) << ")";
  // Declared after base, so it is destroyed before it and the file system is gone when the folder
  // is removed. It comes after the skip, where nothing was mounted. MNT_DETACH takes the mount off
  // the tree even if something still uses it.
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  const std::string why = "traitement-images-batch: " + system_reason(ENOSPC) + "\n";
  const std::string copy = small + "/image3/" + test::tile_name(1, 1), image = small + "/image3.bmp";
  fs::create_directory(fs_path(small + "/image3"));
  // As long as the tile but of other bytes, so a copy that was replaced, cut short or partly
  // overwritten would be seen.
  const Bytes older(172854, 'o'), old_image{'o', 'l', 'd'};
  test::write_file(copy, older);
  test::write_file(image, old_image);

  const Outcome sorted = batch({"sort", "--save", small, tile});
  EXPECT_EQ(sorted.code, 1);
  EXPECT_EQ(sorted.err, copy + ": Stream write error\n" + why);
  EXPECT_EQ(test::read_file(copy), older);
  const Outcome pasted = batch({"mosaic", "--save", small, "--quadrants", "3", tile});
  EXPECT_EQ(pasted.code, 1);
  EXPECT_EQ(pasted.err, image + ": Stream write error\n" + why);
  EXPECT_EQ(test::read_file(image), old_image);
  // A replacement that was begun must be cleared away when the disk fills up: neither run may
  // leave a name with ".ti-" in it, at any level of the folder.
  for (const auto& [name, bytes] : test::snapshot(fs_path(small)))
    EXPECT_EQ(name.find(".ti-"), std::string::npos) << "a temporary left behind: " << name;
}
#endif

#ifndef _WIN32
// A folder whose path is `length` bytes long, made one folder at a time
// through its parent's descriptor (a path longer than the system takes
// whole cannot be named in one go), and removed the same way.
class DeepFolder {
 public:
  // The length counts the whole path, base included, and must exceed the base's by at least two,
  // for a separator and one letter. If it is not greater than the base's, no folder is made and
  // the path stays the base.
  DeepFolder(const std::string& base, std::size_t length) : base_(base), path_(base) {
    int fd = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (path_.size() < length) {
      // With more than 250 bytes left the piece takes 200, so at least 50 remain for the next: 251
      // gives a piece of 200, a separator and a last piece of 50. Otherwise the rest goes into one
      // piece, which at 250 bytes or fewer still fits the 255 of a usual file name.
      const std::size_t left = length - path_.size() - 1;  // after the separator
      // No piece so short that the next one would have nothing left.
      const std::size_t n = left > 250 ? std::min<std::size_t>(200, left - 10) : left;
      names_.push_back(std::string(n, 'd'));
      path_ += "/" + names_.back();
      mkdirat(fd, names_.back().c_str(), 0777);
      // The new folder is opened through its parent before the parent is closed, so no more than
      // two descriptors are open here and no call is given more than one short name.
      const int next = openat(fd, names_.back().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = next;
    }
    close(fd);
  }
  // The folders have to be gone before the base is removed by its owner, so an object of this
  // class is declared after the TempDir it lives in.
  ~DeepFolder() {
    std::vector<int> fds = {open(base_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    // The last folder is not opened, as nothing in it has to be removed. fds[i] is thus the parent
    // of names_[i]: for three pieces, the base, the first and the second.
    for (std::size_t i = 0; i + 1 < names_.size(); ++i)
      fds.push_back(openat(fds.back(), names_[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // From the deepest up, because a folder must be empty to be removed. The condition tests the
    // index before lowering it, so the body still runs for 0 and the unsigned index does not wrap
    // round inside it.
    for (std::size_t i = names_.size(); i-- > 0;) {
      unlinkat(fds[i], names_[i].c_str(), AT_REMOVEDIR);
      close(fds[i]);
    }
  }
  // A copy would remove the same folders a second time when it is destroyed.
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string base_;
  std::string path_;
  // The pieces from the outermost in. The destructor needs them one by one, since the joined path
  // may be too long to be given to the system.
  std::vector<std::string> names_;
};

// PATH_MAX counts the null at the end, so the longest path that can be passed is one byte shorter.
constexpr std::size_t kLongestPath = PATH_MAX - 1;
#endif

// What making one folder that is in the way, or cannot be named, says.
std::string folder_refusal(bool file_in_the_way) {
#ifdef _WIN32
  (void)file_in_the_way;
  // Of the cases below just the file in the way is built on Windows, so one reason is enough
  // there.
  return windows_reason(ERROR_ALREADY_EXISTS);
#else
  // A link to nowhere counts as something in the way: mkdir does not follow it and answers EEXIST,
  // as it does for a file.
  return system_reason(file_in_the_way ? EEXIST : ENAMETOOLONG);
#endif
}

struct QuadrantFolderCase {
  std::string name;
  std::string command;
  std::string blocked;  // "file", "link" (to nowhere) or "long" (a save folder near the longest path)
};
void PrintTo(const QuadrantFolderCase& c, std::ostream* os) { *os << c.name; }

class AQuadrantFolderThatCannotBeMade : public ::testing::TestWithParam<QuadrantFolderCase> {};

// The job's own line, as the window's box shows it, then the folder that
// could not be made and the system's reason.
TEST_P(AQuadrantFolderThatCannotBeMade, IsNamedWithWhy) {
  const QuadrantFolderCase& c = GetParam();
  test::TempDir base;
  // The tile at X 0, Z 0 belongs to quadrant 3, so image3 is the folder the job has to make; the
  // block is set up under that name.
  const std::string tile = base.file(test::tile_name(0, 0));
  test::write_file(tile, test::solid_tile(2, 2, 1, 2, 3));
  std::string save = base.make_folder("save");
#ifndef _WIN32
  // Filled in one case but declared out here, so that the folder lasts until both runs are over
  // and is then removed before base.
  std::optional<DeepFolder> deep;
  if (c.blocked == "long") {
    // The save folder itself can be named; its quadrant folder is one byte too long.
    deep.emplace(base.str(), kLongestPath - 6);
    save = deep->path();
  }
  if (c.blocked == "link") fs::create_symlink(base.path() / "nowhere", fs_path(save) / "image3");
#endif
  if (c.blocked == "file") test::write_file(save + kPathSeparator + "image3", Bytes{'x'});
  // Both runs may use the same save folder here: the block stands in the way of the one folder
  // they need, so the first run has nowhere to put a copy and the second meets the same state.
  const std::string message = window_message(c.command, request_for({tile}, save, {3}));
  const Outcome r = batch({c.command, "--save", save, "--quadrants", "3", tile});
  EXPECT_EQ(r.code, 1);
  // The path appears with the quadrant folder at its end, not just the save folder: the user has
  // to know which name is blocked.
  EXPECT_EQ(r.err, tile + ": " + message + test::kNewline +
                       "traitement-images-batch: cannot make the quadrant folder '" + save + kPathSeparator +
                       "image3': " + folder_refusal(c.blocked != "long") + test::kNewline);
  EXPECT_EQ(r.out, "");
}

// Mosaic is not among the commands, as it writes its images straight into the save folder and
// needs no quadrant folder.
std::vector<QuadrantFolderCase> quadrant_folder_cases() {
  std::vector<QuadrantFolderCase> cases;
  for (const std::string command : {"sort", "rename"}) {
    cases.push_back({"AFileInTheWay_" + command, command, "file"});
#ifndef _WIN32
    cases.push_back({"ALinkToNowhereInTheWay_" + command, command, "link"});
    cases.push_back({"ANameTooLong_" + command, command, "long"});
#endif
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(BatchCommand, AQuadrantFolderThatCannotBeMade,
                         ::testing::ValuesIn(quadrant_folder_cases()),
                         [](const auto& row) { return row.param.name; });

#ifndef _WIN32
// The arguments and the message may hold {tile} and {deep}, which the test replaces after make has
// returned; {deep} stands for a path that exists only while the test runs. The other paths are
// built from base by the row itself.
struct ReasonCase {
  std::string name;
  // Makes what the case needs below `base`; gives the arguments, and the
  // line that names the problem.
  std::function<void(const test::TempDir& base, std::vector<std::string>& args, std::string& message)> make;
};
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class APathTheSystemCannotFollow : public ::testing::TestWithParam<ReasonCase> {};

// A usage error with the system's own reason, and nothing written.
TEST_P(APathTheSystemCannotFollow, IsNamedWithTheSystemsReason) {
  test::TempDir base;
  const std::string tile = base.file(test::tile_name(0, 0));
  test::write_file(tile, test::solid_tile(2, 2, 1, 2, 3));
  base.make_folder("save");
  // A link to itself: following it fails with ELOOP, whether it is the end of a path or a step on
  // the way.
  fs::create_symlink(base.path() / "loop", base.path() / "loop");
  fs::create_symlink(base.path() / "nowhere", base.path() / "dangling");
  std::vector<std::string> args;
  std::string message;
  // A hundred bytes past the longest path, so it cannot be given to the system whole, although the
  // folder does exist. Declared after base, it is taken down first.
  const DeepFolder deep(base.str(), kLongestPath + 100);
  GetParam().make(base, args, message);
  const auto fill = [&](std::string& text) {
    for (const auto& [key, value] : {std::pair{"{tile}", &tile}, std::pair{"{deep}", &deep.path()}})
      for (std::size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, std::strlen(key), *value);
  };
  for (std::string& a : args) fill(a);
  fill(message);
  // The save folder alone is compared, not the base, which also holds the loop and the folder too
  // deep to be named.
  const auto before = test::snapshot(base.path() / "save");
  const Outcome r = batch(args);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, test::usage_error(message));
  EXPECT_EQ(test::snapshot(base.path() / "save"), before);
  // The rows with the dangling link must not make its target, not even with --parents, where
  // making folders is allowed.
  EXPECT_FALSE(fs::exists(base.path() / "nowhere"));
}

// Save folders that cannot be followed are expected to give the same line with and without
// --parents, and no hint about it: the option makes folders that are absent, but does not help
// against a loop, a path too long or a link to nowhere. ENOTDIR comes from "{tile}/save", where a
// file stands in the place of a folder.
INSTANTIATE_TEST_SUITE_P(
    BatchCommand, APathTheSystemCannotFollow,
    ::testing::Values(ReasonCase{"ScanOfALinkLoop",
                                 [](const test::TempDir& b, std::vector<std::string>& args, std::string& m) {
                                   args = {"check", "--scan", b.file("loop")};
                                   m = "--scan '" + b.file("loop") + "': " + system_reason(ELOOP);
                                 }},
                      ReasonCase{"ScanThroughALinkLoop",
                                 [](const test::TempDir& b, std::vector<std::string>& args, std::string& m) {
                                   args = {"check", "--scan", b.file("loop/tiles")};
                                   m = "--scan '" + b.file("loop/tiles") + "': " + system_reason(ELOOP);
                                 }},
                      ReasonCase{"ScanLongerThanTheSystemTakes",
                                 [](const test::TempDir&, std::vector<std::string>& args, std::string& m) {
                                   args = {"check", "--scan", "{deep}"};
                                   m = "--scan '{deep}': " + system_reason(ENAMETOOLONG);
                                 }},
                      ReasonCase{"SaveFolderLongerThanTheSystemTakes",
                                 [](const test::TempDir&, std::vector<std::string>& args, std::string& m) {
                                   args = {"sort", "--save", "{deep}", "{tile}"};
                                   m = "save folder '{deep}': " + system_reason(ENAMETOOLONG);
                                 }},
                      ReasonCase{"SaveFolderLongerThanTheSystemTakesWithParents",
                                 [](const test::TempDir&, std::vector<std::string>& args, std::string& m) {
                                   args = {"mosaic", "--parents", "--save", "{deep}", "{tile}"};
                                   m = "save folder '{deep}': " + system_reason(ENAMETOOLONG);
                                 }},
                      ReasonCase{"SaveFolderALinkLoop",
                                 [](const test::TempDir& b, std::vector<std::string>& args, std::string& m) {
                                   args = {"rename", "--parents", "--save", b.file("loop"), "{tile}"};
                                   m = "save folder '" + b.file("loop") + "': " + system_reason(ELOOP);
                                 }},
                      ReasonCase{"SaveFolderALinkToNowhere",
                                 [](const test::TempDir& b, std::vector<std::string>& args, std::string& m) {
                                   args = {"sort", "--save", b.file("dangling"), "{tile}"};
                                   m = "save folder '" + b.file("dangling") + "' is a link to '" +
                                       b.file("nowhere") + "': " + system_reason(ENOENT);
                                 }},
                      ReasonCase{"SaveFolderALinkToNowhereWithParents",
                                 [](const test::TempDir& b, std::vector<std::string>& args, std::string& m) {
                                   args = {"sort", "--parents", "--save", b.file("dangling"), "{tile}"};
                                   m = "save folder '" + b.file("dangling") + "' is a link to '" +
                                       b.file("nowhere") + "': " + system_reason(ENOENT);
                                 }},
                      ReasonCase{"SaveFolderThroughAFile",
                                 [](const test::TempDir&, std::vector<std::string>& args, std::string& m) {
                                   args = {"sort", "--save", "{tile}/save", "{tile}"};
                                   m = "save folder '{tile}/save': " + system_reason(ENOTDIR);
                                 }},
                      ReasonCase{"OverviewThroughALinkLoop",
                                 [](const test::TempDir& b, std::vector<std::string>& args, std::string& m) {
                                   args = {
                                       "mosaic", "--save", b.file("save"), "--overview", b.file("loop/o.bmp"),
                                       "{tile}"};
                                   m = "--overview '" + b.file("loop/o.bmp") + "': " + system_reason(ELOOP);
                                 }}),
    [](const auto& row) { return row.param.name; });
#endif

// The entry that does not exist is between two tiles of the ticked quadrant. The copy made before
// it stays, and the tile after it is not copied: the run stops at the failure and takes nothing
// back.
TEST(BatchCommand, AFailurePrintsTheEntryAndLeavesWhatTheRunLeaves) {
  test::TempDir tiles, save;
  test::write_file(tiles.file(test::tile_name(40, 40)), test::solid_tile(2, 2, 1, 2, 3));
  test::write_file(tiles.file("12A18C215t.bmp"), test::solid_tile(2, 2, 1, 2, 3));
  const std::string missing = tiles.file(test::tile_name(1, 1));
  const Outcome r = batch({"sort", "--save", save.str(), "--quadrants", "2", tiles.file("12A18C215t.bmp"),
                           missing, tiles.file(test::tile_name(40, 40))});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, missing + ": Cannot open file \"" + missing + "\". " +
                       test::reason(test::Reason::MissingFile) + test::kNewline);
  EXPECT_TRUE(r.out.empty());
  std::vector<std::string> names;
  for (const auto& [name, bytes] : test::snapshot(save.path())) names.push_back(name);
  // The snapshot gives names relative to the folder, with "/" at the end of a folder. The tile at
  // 40, 40 would be in image2/ too if the run had gone on.
  EXPECT_EQ(names, (std::vector<std::string>{"image2/", "image2/12A18C215t.bmp"}));
}

TEST(BatchCommand, QuietDropsTheClosingLineButNotTheFailure) {
  test::TempDir tiles, save;
  const std::string tile = tiles.file("12A18C215t.bmp");
  test::write_file(tile, test::solid_tile(2, 2, 1, 2, 3));
  const Outcome done = batch({"rename", "-q", "--save", save.str(), tile});
  EXPECT_EQ(done.code, 0);
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.err, "");
  // The prefix is the position read from the name, X 37 and Z 45. With no output to look at, the
  // file is the proof that the quiet run did its work.
  EXPECT_TRUE(fs::exists(fs_path(save.file("image2/37_45_12A18C215t.bmp"))));
  // The same tile comes first and sorts well; the failure of the second entry must reach standard
  // error in spite of --quiet.
  const Outcome failed = batch({"sort", "--quiet", "--save", save.str(), tile, tiles.file("none.bmp")});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err.rfind(tiles.file("none.bmp") + ": Cannot open file", 0), 0u) << failed.err;
}

TEST(BatchCommand, WritesWhatTheOperationWritesForTheSameList) {
  test::TempDir tiles, more;
  SampleOptions options;
  options.count = 60;
  options.size = 16;
  options.bits = 8;
  write_sample_tiles(tiles.str(), options);
  // Number 4000 is far beyond the 60 tiles of the scanned folder, so the single file brings a name
  // the scan does not have.
  const std::string single = more.file(sample_tile_name(4000));
  test::write_file(single, sample_tile_bytes(4000, options));

  // The list: a scan, then a file.
  std::vector<std::string> entries;
  // The entries are collected by the same scan, in the order it gives them, with the file behind
  // them as on the command line. The order matters where two tiles meet in one cell, so it must
  // not be sorted here.
  scan_bmp_entries(tiles.str(), [&](const std::string& e) { entries.push_back(e); });
  entries.push_back(single);

  for (const std::string command : {"mosaic", "sort", "rename"}) {
    test::TempDir by_command, by_operation;
    const Outcome r =
        batch({command, "--save", by_command.str(), "--quadrants", "3", "--scan", tiles.str(), single});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kDone);
    EXPECT_TRUE(r.err.empty());
    run_operation(command, request_for(entries, by_operation.str(), {3}));
    const auto written = test::snapshot(by_command.path());
    EXPECT_EQ(written, test::snapshot(by_operation.path())) << command;
    // Guards against two nearly empty folders being found equal. A mosaic of one quadrant leaves a
    // single image, while the other two must leave image3/ and a number of tiles.
    EXPECT_GT(written.size(), command == "mosaic" ? 0u : 5u) << command;
  }
}

// The blank is part of the name and must reach the file system. The test makes the name without it
// as well, so trimming would not fail with a missing file but quietly use the other one, and that
// is what the checks look for.
struct BlankCase {
  std::string name;
  std::string command;
  std::string option;  // "--save", "--scan", "--overview", or "" for a FILE
  std::string blank;   // the name given, with its blank; the same name without it exists too
};
void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

class BlanksInANameAreKept : public ::testing::TestWithParam<BlankCase> {};

// Beside a folder or file of the same name without the blank, the one named
// is the one used.
TEST_P(BlanksInANameAreKept, AndTheOneNamedIsUsed) {
  const BlankCase& c = GetParam();
  test::TempDir base;
  std::string plain = c.blank;
  plain.erase(std::remove(plain.begin(), plain.end(), ' '), plain.end());
  // The decoy is 3 by 3 where the real tile is 2 by 2, so their bytes differ and a copy of the
  // wrong one is recognised.
  const Bytes tile = test::solid_tile(2, 2, 1, 2, 3), other = test::solid_tile(3, 3, 1, 2, 3);
  const std::string name = test::tile_name(0, 0);
  // Named from the base, so that a blank begins or ends the argument itself.
  base.make_folder("out");
  // listed is the file named on the command line, empty when a scan supplies it; written is the
  // name expected in image3/. The branches below change those that their option affects.
  std::string save = "out", listed = name, written = name;
  std::vector<std::string> args = {c.command, "--quadrants", "3"};
  if (c.option == "--save") {
    base.make_folder(c.blank);
    base.make_folder(plain);
    save = c.blank;
  } else if (c.option == "--scan") {
    // The two folders hold tiles of different names, 0, 0 in the one with the blank and 1, 0 in
    // the other, so the list of written names alone tells which was scanned.
    test::write_file(base.make_folder(c.blank) + kPathSeparator + name, tile);
    test::write_file(base.make_folder(plain) + kPathSeparator + test::tile_name(1, 0), other);
    listed.clear();
    args.insert(args.end(), {"--scan", c.blank});
  } else if (c.option == "--overview") {
    args.insert(args.end(), {"--overview", c.blank});
  } else {
    // The plain name exists too, with the decoy's bytes. The file must be found and also be
    // written with its blank.
    listed = c.blank;
    test::write_file(base.file(plain), other);
    written = c.blank;
  }
  if (!listed.empty()) {
    test::write_file(base.file(listed), tile);
    args.push_back(listed);
  }
  args.insert(args.end(), {"--save", save});
  // The arguments already hold the relative name. From here on the test itself looks at the
  // folder, and it does not run from the base as the command does.
  save = base.file(save);

  const Outcome r = batch(BatchRun{args, Output::File, base.str()});
  ASSERT_EQ(r.code, 0) << r.err;
  if (c.option == "--overview") {
    EXPECT_TRUE(fs::exists(fs_path(base.file(c.blank))));
    EXPECT_FALSE(fs::exists(fs_path(base.file(plain))));
  } else if (c.command == "mosaic") {
    EXPECT_TRUE(fs::exists(fs_path(save + kPathSeparator + "image3.bmp")));
  } else {
    const std::string prefix = c.command == "rename" ? "0_0_" : "";
    std::vector<std::string> names;
    for (const auto& [file, bytes] : test::snapshot(fs_path(save))) names.push_back(file);
    // The whole list is compared, so a tile taken from the other folder as well would be noticed,
    // not just one taken instead.
    EXPECT_EQ(names, (std::vector<std::string>{"image3/", "image3/" + prefix + written}));
    EXPECT_EQ(test::read_file(save + kPathSeparator + "image3" + kPathSeparator + prefix + written), tile);
  }
  if (c.option == "--save") {
    // Had the blank been dropped, the result would lie here.
    EXPECT_TRUE(fs::is_empty(fs_path(base.file(plain))));
  }
}

// One name with a leading blank gives five rows, three commands for --save and one each for --scan
// and --overview. Elsewhere than on Windows the trailing blank gives five more, and a file another
// one.
std::vector<BlankCase> blank_cases() {
  std::vector<BlankCase> cases;
  // Windows itself drops blanks at the end of a name.
  std::vector<std::pair<std::string, std::string>> blanks = {{"Leading", " res"}};
#ifndef _WIN32
  blanks.push_back({"Trailing", "res "});
  cases.push_back({"TrailingFile", "sort", "", test::tile_name(0, 0) + " "});
#endif
  for (const auto& [where, name] : blanks) {
    for (const std::string command : {"mosaic", "sort", "rename"})
      cases.push_back({where + "Save_" + command, command, "--save", name});
    cases.push_back({where + "Scan", "sort", "--scan", name});
    cases.push_back({where + "Overview", "mosaic", "--overview", name + ".bmp"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(BatchCommand, BlanksInANameAreKept, ::testing::ValuesIn(blank_cases()),
                         [](const auto& row) { return row.param.name; });

// An empty text is a valid value for --quadrants, unlike for --save and --scan, and differs from
// leaving the option out. The run still succeeds and prints its closing line, but no image is
// written.
TEST(BatchCommand, AnEmptyQuadrantListTicksNone) {
  test::TempDir tiles, save;
  test::write_file(tiles.file("12A18C215t.bmp"), test::solid_tile(2, 2, 1, 2, 3));
  const Outcome r = batch({"mosaic", "--save", save.str(), "--quadrants", "", tiles.file("12A18C215t.bmp")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kDone);
  EXPECT_TRUE(fs::is_empty(save.path()));
}

TEST(BatchCommand, TakesAndPrintsPathsWithLettersBeyondAscii) {
  test::TempDir base;
  // The letters are given as UTF-8 bytes, so the test does not depend on how the source file is
  // read by the compiler.
  const std::string tiles = base.file("tuiles-\xC3\xA9t\xC3\xA9");  // "tuiles-été"
  const std::string save = base.file("sortie-\xC3\xBC");            // "sortie-ü"
  fs::create_directory(fs_path(tiles));
  fs::create_directory(fs_path(save));
  // The letter before the extension is dropped when a name is read. Here it takes two bytes, and
  // both must go: what is left is 12A18C215, the same position as in 12A18C215t.bmp.
  const std::string name = "12A18C215\xC3\xBC.bmp";  // "12A18C215ü.bmp": X 37, Z 45
  const std::string tile = tiles + kPathSeparator + name;
  const Bytes bytes = test::solid_tile(2, 2, 1, 2, 3);
  test::write_file(tile, bytes);

  const Outcome done = batch({"sort", "--save", save, "--quadrants", "2", tile});
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_EQ(done.out, kDone);
  EXPECT_EQ(test::read_file(save + kPathSeparator + "image2" + kPathSeparator + name), bytes);

  const std::string missing = tiles + kPathSeparator + "12A18C216\xC3\xA9.bmp";
  const Outcome failed = batch({"mosaic", "--save", save, "--scan", tiles, missing});
  EXPECT_EQ(failed.code, 1);
  // The path stands twice in the line, as the entry and inside the job's message, and both must
  // come out with their letters intact.
  EXPECT_EQ(failed.err, test::written_text(missing + ": Cannot open file \"" + missing + "\". " +
                                           test::reason(test::Reason::MissingFile)) +
                            test::kNewline);
}

// Whether the text holds a control byte other than those of its line ends.
bool holds_raw_control(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // char may be signed; without the cast a byte from 0x80 up would be negative, and an accented
    // letter would be taken for a control byte.
    const auto c = static_cast<unsigned char>(text[i]);
    // A carriage return is let through just as the first half of a line end, and where the
    // platform writes line ends that way. With a plain "\n" as the line end, even "\r\n" is
    // reported, because the "\r" can then only come from a name.
    if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' && test::kNewline[0] == '\r'))
      continue;
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// text is the raw file name, which no file gets: the tests below need a name to print, not a
// picture to read.
struct DrivingName {
  std::string name;
  std::string text;
};
void PrintTo(const DrivingName& c, std::ostream* os) { *os << c.name; }

class ANameThatCouldDriveTheTerminal : public ::testing::TestWithParam<DrivingName> {};

// Wherever a name is printed, its control bytes and the bytes that are not
// UTF-8 show escaped; check's JSON document keeps them exact.
TEST_P(ANameThatCouldDriveTheTerminal, IsPrintedEscaped) {
  test::TempDir tiles, save;
  const std::string entry = tiles.file(GetParam().text);
  const std::string shown = printable_name(entry);
  // If the name were printed as it is, the comparisons below would hold without any escaping and
  // prove nothing.
  ASSERT_NE(shown, entry);

  const Outcome failed = batch({"sort", "--save", save.str(), "--quadrants", "3", entry});
  EXPECT_EQ(failed.code, 1);
  const std::string message = window_message("sort", request_for({entry}, save.str(), {3}));
  // The entry and the message are escaped separately, since the message can repeat the name;
  // escaping the first alone would let the bytes through in the second half of the line.
  EXPECT_EQ(failed.err, test::written_text(shown + ": " + printable_name(message)) + test::kNewline);

  const Outcome report = batch({"check", entry});
  EXPECT_EQ(report.code, 1);
  EXPECT_NE(report.out.find(test::written_text("  " + shown + ": " + printable_name(message))),
            std::string::npos)
      << report.out;

  const Outcome json = batch({"check", "--json", entry});
  // A program that reads the report has to find the file again, so the list is compared with the
  // unescaped entry.
  EXPECT_EQ(test::listed_entries(json.out), test::as_json({entry}));

  const Outcome usage = batch({"sort", "--save", save.str(), "--scan", entry});
  EXPECT_EQ(usage.code, 2);
  std::string why = "no such folder";
#ifdef _WIN32
  // No name there holds a control character.
  if (std::any_of(entry.begin(), entry.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    why = windows_reason(ERROR_INVALID_NAME);
#endif
  EXPECT_EQ(usage.err, test::written_text(test::usage_error("--scan '" + shown + "': " + why)));

  for (const Outcome* r : {&failed, &report, &usage}) {
    EXPECT_FALSE(holds_raw_control(r->out)) << r->out;
    EXPECT_FALSE(holds_raw_control(r->err)) << r->err;
  }
}

std::vector<DrivingName> terminal_driving_names() {
  // The literal with the delete byte is in two parts because a hexadecimal escape takes all the
  // hexadecimal digits that follow it: written in one, "\x7F3B9ACA00" would be a single escape.
  std::vector<DrivingName> names = {
      {"CarriageReturn", "3B9ACA00t.bmp\r"},               // a line of a CRLF list, on Linux
      {"EscapeSequences", "3B9ACA00t\x1B[2K\x1B[1A.bmp"},  // clears the line, goes up one
      {"LineFeed", "3B9ACA00t\n.bmp"},
      {"Delete",
       "\x7F"
       "3B9ACA00t.bmp"}};
#ifndef _WIN32
  // A lone 0xFF occurs in no UTF-8 text, yet a Linux file name may hold it, so it must be shown in
  // some form that is valid to print.
  names.push_back({"Latin1", "3B9ACA00t\xFF.bmp"});  // not UTF-8
#endif
  return names;
}

INSTANTIATE_TEST_SUITE_P(BatchCommand, ANameThatCouldDriveTheTerminal,
                         ::testing::ValuesIn(terminal_driving_names()),
                         [](const auto& row) { return row.param.name; });

#ifndef _WIN32
// The bar: on a terminal the phase, the count and the percentage, and a
// clean line once the job is done; on a file nothing of it.
TEST(BatchCommand, TheBarShowsOnATerminalOnlyAndLeavesItClean) {
  test::TempDir tiles, save;
  std::vector<std::string> entries;
  // Five tiles in a row along X, at Z 0, so all are in quadrant 3 and the count runs from 0/5 to
  // 5/5.
  for (int k = 0; k < 5; ++k) {
    entries.push_back(tiles.file(test::tile_name(k, 0)));
    test::write_file(entries.back(), test::solid_tile(2, 2, 1, 2, 3));
  }
  for (const std::string command : {"mosaic", "sort"}) {
    std::vector<std::string> args = {command, "--save", save.str(), "--quadrants", "3"};
    args.insert(args.end(), entries.begin(), entries.end());
    const Outcome shown = batch(BatchRun{args, Output::Terminal});
    EXPECT_EQ(shown.code, 0) << shown.out;
    const std::string& seen = shown.out;
    EXPECT_NE(seen.find("Avancement ["), std::string::npos) << seen;
    EXPECT_NE(seen.find("] 5/5 100%"), std::string::npos) << seen;
    // The percentage is filled to three places, so the bar keeps its width from 0 to 100 and each
    // drawing covers the one before.
    EXPECT_NE(seen.find("] 0/5   0%"), std::string::npos) << seen;
    if (command == "mosaic") {
      // A mosaic has a second phase, saving the images, with a bar of its own; a sort writes while
      // it goes through the tiles and has none to show.
      EXPECT_NE(seen.find("Enregistrement... ["), std::string::npos) << seen;
    }
    // The last thing on the terminal: the bar's line blanked, then the message.
    const std::string end = "\rTraitement Terminé\r\n";
    ASSERT_GE(seen.size(), end.size());
    EXPECT_EQ(seen.substr(seen.size() - end.size()), end) << seen;
    // The search starts just before the "\r" that begins the end, and so finds the one that
    // started the blanking. Between the two there must be nothing but blanks, or remains of the
    // bar would show behind the shorter message.
    const std::size_t blanked = seen.rfind('\r', seen.size() - end.size() - 1);
    ASSERT_NE(blanked, std::string::npos);
    EXPECT_EQ(seen.find_first_not_of(' ', blanked + 1), seen.size() - end.size()) << seen;

    // --quiet drops the bar as well as the closing line, so nothing at all reaches the terminal.
    // It is taken off again for the run whose output is a file.
    args.push_back("--quiet");
    EXPECT_EQ(batch(BatchRun{args, Output::Terminal}).out, "");

    args.pop_back();
    const Outcome piped = batch(args);
    EXPECT_EQ(piped.code, 0);
    EXPECT_EQ(piped.out, kDone);
    EXPECT_EQ(piped.err, "");
  }
}

TEST(BatchCommand, AFailureOnATerminalClearsTheBarFirst) {
  test::TempDir tiles, save;
  const std::string good = tiles.file(test::tile_name(0, 0));
  test::write_file(good, test::solid_tile(2, 2, 1, 2, 3));
  const std::string missing = tiles.file(test::tile_name(1, 0));
  const Outcome r = batch(BatchRun{{"sort", "--save", save.str(), good, missing}, Output::Terminal});
  EXPECT_EQ(r.code, 1);
  // On a terminal standard error arrives in the same stream, so the failure is looked for in out.
  // The "\r" before it shows that it starts at the beginning of the line instead of behind the
  // bar.
  const std::string end =
      "\r" + missing + ": Cannot open file \"" + missing + "\". No such file or directory\r\n";
  ASSERT_GE(r.out.size(), end.size());
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
}
#endif

// place prints where each name lands and exits 1 when one does not read;
// name prints a name that place reads back as that cell.
TEST(BatchCommand, PlaceAndNameTurnNamesIntoPlacesAndBack) {
  // 12A18C215 is 5001232917 in decimal; without its first six digits 2917 is left, which is 45 *
  // 64 + 37, so X 37 and Z 45. In the top right image that is cell 37 - 32 = 5 across and 63 - 45
  // = 18 down, and at 240 pixels a cell the pixel is (1200, 4320). 3B9ACA00 is 1000000000 and
  // leaves 0000, the bottom left cell.
  const Outcome reads = batch({"place", "12A18C215t.bmp", "3B9ACA00t.bmp"});
  EXPECT_EQ(reads.code, 0);
  EXPECT_EQ(reads.err, "");
  EXPECT_EQ(reads.out,
            test::written_text("12A18C215t.bmp: X 37, Z 45, quadrant 2 (top right): in image2.bmp at "
                               "pixel (1200, 4320), cell 5 across and 18 down") +
                test::kNewline +
                test::written_text("3B9ACA00t.bmp: X 0, Z 0, quadrant 3 (bottom left): in image3.bmp at "
                                   "pixel (0, 7440), cell 0 across and 31 down") +
                test::kNewline);
  const Outcome fails = batch({"place", "hello.bmp", "12A18C215t.bmp"});
  EXPECT_EQ(fails.code, 1);
  EXPECT_EQ(fails.out.rfind(test::written_text("hello.bmp: '$hell' is not a valid integer value"), 0), 0u);

  // The last pair lies far outside the 64 by 64 grid: 33554431 is the largest Z for which Z * 64 +
  // X fits a signed 32-bit number for every X up to 63. Names and positions must agree there too.
  for (const auto& [x, z] : {std::pair{0, 0}, std::pair{37, 45}, std::pair{63, 31}, std::pair{5, 33554431}}) {
    // Each cell is named with the defaults and with another prefix and closing letter. Both belong
    // to what reading drops, the first six digits and the last letter, so the position must not
    // change.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--prefix", "987654", "--char", "_"}}) {
      std::vector<std::string> args = {"name", std::to_string(x), std::to_string(z)};
      args.insert(args.end(), options.begin(), options.end());
      const Outcome named = batch(args);
      ASSERT_EQ(named.code, 0) << named.err;
      const std::string name = named.out.substr(0, named.out.size() - std::string(test::kNewline).size());
      // Starting from -1, which is no position in the table, shows up a reading that leaves the
      // values untouched.
      std::int32_t X = -1, Z = -1;
      extraire_coordonnees(name, X, Z);
      EXPECT_EQ(X, x) << name;
      EXPECT_EQ(Z, z) << name;
      // The comma at the end closes the number, so that Z 4 would not pass for Z 45.
      EXPECT_EQ(batch({"place", name})
                    .out.rfind(name + ": X " + std::to_string(x) + ", Z " + std::to_string(z) + ",", 0),
                0u);
    }
  }
  // The sample's own names, by default.
  EXPECT_EQ(batch({"name", "0", "0"}).out, "3B9ACA00t.bmp" + std::string(test::kNewline));
}

TEST(SampleTiles, TheCommandMakesItsFolderAndItsParents) {
  test::TempDir base;
  const std::string folder = base.file("a/b/c");
  const Outcome r = batch({"sample", folder, "--count", "2", "--size", "4"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The tiles are numbered from 0, so number 1 is the second and last of the two asked for.
  EXPECT_TRUE(fs::exists(fs_path(folder + kPathSeparator + sample_tile_name(1))));
  // A file where the folder should be fails, and says why.
  test::write_file(base.file("plain"), Bytes{'x'});
  const Outcome failed = batch({"sample", base.file("plain"), "--count", "2"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(
      failed.err.rfind("traitement-images-batch: cannot make the folder '" + base.file("plain") + "': ", 0),
      0u)
      << failed.err;
}

// Beyond one tile a cell, the command says so: the tiles are written all
// the same, the later ones in cells already filled.
TEST(SampleTiles, MoreTilesThanCellsAreSaid) {
  test::TempDir dir;
  // 4097 is one more than 64 * 64. Pictures of one pixel at one bit keep the many files tiny.
  const Outcome r = batch({"sample", dir.str(), "--count", "4097", "--size", "1", "--bits", "1"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  // The notice goes to standard error and leaves the exit status at 0: it is information, not a
  // failure.
  EXPECT_EQ(r.err, test::written_text(
                       "traitement-images-batch: --count 4097: more tiles than the 4096 grid cells; from "
                       "tile 4097 on they fill the cells again, under names of their own") +
                       test::kNewline);
  // As many files as were asked for, so the tile that falls into a filled cell did not overwrite
  // the earlier one.
  EXPECT_EQ(test::snapshot(dir.path()).size(), 4097u);
  EXPECT_EQ(batch({"sample", dir.str(), "--count", "5", "--size", "1", "--bits", "1"}).err, "");
}

TEST(SampleTiles, TheFirst4096NamesFillEveryCellAndVisitEveryQuadrantEarly) {
  std::set<std::int32_t> cells;
  std::set<std::int32_t> first_quadrants;
  for (int n = 0; n < 4096; ++n) {
    std::int32_t X = -1, Z = -1;
    extraire_coordonnees(sample_tile_name(n), X, Z);
    // The ranges are asserted before the cell is numbered: Z * 64 + X is different for each cell
    // only while X stays below 64. X 64, Z 0 would otherwise count as X 0, Z 1.
    ASSERT_GE(X, 0);
    ASSERT_LT(X, 64);
    ASSERT_GE(Z, 0);
    ASSERT_LT(Z, 64);
    cells.insert(Z * 64 + X);
    // Eight names are enough to reach all four quadrants, so even a small sample gives a mosaic
    // something to put in every image.
    if (n < 8) first_quadrants.insert(numero_image(X, Z));
  }
  EXPECT_EQ(cells.size(), 4096u);
  EXPECT_EQ(first_quadrants, (std::set<std::int32_t>{1, 2, 3, 4}));
  // Further rounds reuse the cells under names of their own.
  std::int32_t X = -1, Z = -1;
  extraire_coordonnees(sample_tile_name(4096 + 7), X, Z);
  // Other starting values than for the first pair: if neither reading set anything, -1 and -2
  // would still differ and the test would fail.
  std::int32_t X0 = -2, Z0 = -2;
  extraire_coordonnees(sample_tile_name(7), X0, Z0);
  EXPECT_EQ(X, X0);
  EXPECT_EQ(Z, Z0);
  EXPECT_NE(sample_tile_name(4096 + 7), sample_tile_name(7));
}

TEST(SampleTiles, TheCommandWritesTilesThatLoadAtEachDepth) {
  // RLE is paired with 4 and 8 bits, the depths for which the command accepts it.
  for (const auto& [bits, rle] : {std::pair{1, false}, std::pair{4, true}, std::pair{8, true},
                                  std::pair{16, false}, std::pair{24, false}, std::pair{32, false}}) {
    test::TempDir dir;
    // A width of 33 makes the rows need padding at every depth but 32 bits: at 1 bit a row is 5
    // bytes stored as 8, at 24 bits it is 99 stored as 100. A writer that left the padding out
    // would not get past an even width.
    std::vector<std::string> args = {"sample", dir.str(), "--count", "5",
                                     "--size", "33",      "--bits",  std::to_string(bits)};
    if (rle) args.push_back("--rle");
    const Outcome r = batch(args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::set<Bytes> contents;
    for (int n = 0; n < 5; ++n) {
      const std::string path = dir.file(sample_tile_name(n));
      Bitmap b;
      load_bitmap(path, b);
      EXPECT_EQ(b.width(), 33);
      EXPECT_EQ(b.height(), 33);
      EXPECT_EQ(b.bit_count(), bits);
      EXPECT_EQ(b.is_rle(), rle);
      contents.insert(test::read_file(path));
    }
    EXPECT_EQ(contents.size(), 5u) << "each tile has content of its own";
  }
}

#ifndef _WIN32
TEST(BatchCommand, TilesReadAheadHoldAboutOneTilesMemoryBeyondTheImages) {
#ifdef TI_UNDER_SANITIZER
  GTEST_SKIP() << "a sanitizer keeps freed memory for a while";
#endif
  // Each file is a few bytes claiming a 7000 x 7000 RLE picture: reading
  // many ahead at once would hold many such pictures.
  test::TempDir tiles, save;
  // The tiles lie side by side in quadrant 3, the one that is ticked, so each of them is to be
  // read and pasted.
  for (int k = 0; k < 24; ++k)
    test::write_file(tiles.file(test::tile_name(k, 0)), test::rle_bomb(7000, 7000));
  // The run with one tile gives the memory that the program, the image and a single picture need;
  // the difference to the second run is then what reading ahead costs.
  const Outcome one =
      batch({"mosaic", "--save", save.str(), "--quadrants", "3", tiles.file(test::tile_name(0, 0))});
  const Outcome all = batch({"mosaic", "--save", save.str(), "--quadrants", "3", "--scan", tiles.str()});
  ASSERT_EQ(one.code, 0) << one.err;
  ASSERT_EQ(all.code, 0) << all.err;
  // 64 * 1024 KiB is 64 MiB. A picture of 49 million pixels takes about 23 MiB even at half a byte
  // each, so all 24 held at once would need some 560 MiB and exceed the allowance by far.
  EXPECT_LT(all.peak_kib, one.peak_kib + 64 * 1024) << "one tile: " << one.peak_kib << " KiB";
}
#endif

}  // namespace
}  // namespace ti
