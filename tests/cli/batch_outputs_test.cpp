// What traitement-images-batch writes is only ever an output: no image,
// overview or copy of a sort may replace a listed entry, a list, another
// output of the run or a name that is no file; each is refused before
// anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "cli/batch_runner.h"
#include "core/files/paths.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::batch;
using test::BatchRun;
using test::Bytes;
using test::Outcome;
using test::Output;
namespace fs = std::filesystem;

const std::string kSep(1, kPathSeparator);

// Tiles in `tiles`, two of quadrant 3, a save folder `save` whose quadrant
// folder image3 already holds a copy of the first, and whatever a case
// adds. Paths are relative to the base, the program's working folder.
struct Scene {
  test::TempDir base;
  std::string name = test::tile_name(0, 0);
  std::string tile = "tiles" + kSep + name;
  std::string other = "tiles" + kSep + test::tile_name(1, 0);
  std::string copy = "save" + kSep + "image3" + kSep + name;

  bool mounted = false;  // "mounted", bound to the save folder

  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene() {
#ifndef _WIN32
    if (mounted) umount2(at("mounted").c_str(), MNT_DETACH);
#endif
  }
  Scene() {
    base.make_folder("tiles");
    base.make_folder("save/image3");
    test::write_file(base.file(tile), test::solid_tile(2, 2, 1, 2, 3));
    test::write_file(base.file(other), test::solid_tile(2, 2, 4, 5, 6));
    test::write_file(base.file(copy), test::solid_tile(2, 2, 1, 2, 3));
  }
  std::string at(const std::string& relative) const { return base.file(relative); }
};

struct RefusedOutput {
  std::string name;
  // Makes what the case needs; gives the arguments after the command's
  // name and the refusal's line, or nothing to skip the case with.
  std::function<std::string(Scene&, std::vector<std::string>& args)> make;
};
void PrintTo(const RefusedOutput& c, std::ostream* os) { *os << c.name; }

class AnOutput : public ::testing::TestWithParam<RefusedOutput> {};

// One line names the output and what it would replace, and nothing is
// written, or opened for writing.
TEST_P(AnOutput, ThatWouldReplaceWhatItMayNotIsRefusedBeforeAnythingIsWritten) {
  Scene scene;
  std::vector<std::string> args;
  const std::string message = GetParam().make(scene, args);
  if (message.empty()) GTEST_SKIP() << "this system does not let the test make what the case needs";
  const auto before = test::snapshot(scene.base.path());
  const Outcome r = batch(BatchRun{args, Output::File, scene.base.str()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, test::written_text(test::usage_error(message)));
  EXPECT_EQ(test::snapshot(scene.base.path()), before);
}

std::vector<std::string> sort_of(std::vector<std::string> list, const std::string& command = "sort") {
  std::vector<std::string> args = {command, "--save", "save", "--quadrants", "3"};
  args.insert(args.end(), list.begin(), list.end());
  return args;
}

std::string q(const std::string& text) { return "'" + text + "'"; }

#ifndef _WIN32
// A name in `scene` that is no file: a FIFO, a socket, a device (made only
// where the system lets the test: as root). False when it cannot be made.
bool make_special(const std::string& path, const std::string& kind) {
  if (kind == "FIFO") return mkfifo(path.c_str(), 0600) == 0;
  if (kind == "character device") return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  if (kind == "block device") return mknod(path.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const bool made = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return made;
}
#endif

std::vector<RefusedOutput> refused_outputs() {
  using S = Scene;
  using A = std::vector<std::string>;
  std::vector<RefusedOutput> cases = {
      {"TheOverviewOverTheFilesFromList",
       [](S& s, A& args) {
         const std::string list = s.at("list.txt");
         test::write_file(list, Bytes(s.tile.begin(), s.tile.end()));
         args = {"mosaic", "--save", "save", "--files-from", "list.txt", "--overview", list};
         return "--overview " + q(list) + " would replace the --files-from list 'list.txt'";
       }},
      {"AnImageThatIsAFolder",
       [](S& s, A& args) {
         s.base.make_folder("save/image3.bmp");
         args = {"mosaic", "--save", "save", "--quadrants", "3", s.tile};
         const std::string image = "save" + kSep + "image3.bmp";
         return "the image " + q(image) + " is a folder, which no output may replace";
       }},
      {"AnImageOverAListedEntry",
       [](S& s, A& args) {
         const std::string image = "save" + kSep + "image3.bmp";
         test::write_file(s.at(image), Bytes{'o', 'l', 'd'});
         args = {"mosaic",
                 "--save",
                 "save",
                 "--quadrants",
                 "3",
                 s.tile,
                 "save" + kSep + "." + kSep + "image3.bmp"};
         return "the image " + q(image) + " would replace the listed entry " + q(args.back());
       }},
      {"ACopyOverAnotherListedTile",
       [](S& s, A& args) {
         // The old copy, listed too, is not the tile its new copy is of.
         test::write_file(s.at(s.copy), test::solid_tile(2, 2, 9, 9, 9));
         args = sort_of({s.tile, s.copy});
         return "the copy " + q(s.copy) + " of " + q(s.tile) + " would replace the listed entry " + q(s.copy);
       }},
      {"ACopyOverAListedTileNotYetThere",
       [](S& s, A& args) {
         const std::string later = "save" + kSep + "image3" + kSep + test::tile_name(1, 0);
         args = sort_of({s.other, later});
         return "the copy " + q(later) + " of " + q(s.other) + " would replace the listed entry " + q(later);
       }},
      {"ACopyOverTheFilesFromList",
       [](S& s, A& args) {
         // A list that has a tile's name, in the folder that tile goes to.
         const std::string list = "save" + kSep + "image3" + kSep + test::tile_name(1, 0);
         test::write_file(s.at(list), Bytes(s.other.begin(), s.other.end()));
         args = sort_of({"--files-from", list});
         return "the copy " + q(list) + " of " + q(s.other) + " would replace the --files-from list " +
                q(list);
       }},
      {"TwoTilesOfOneName",
       [](S& s, A& args) {
         const std::string again = "more" + kSep + s.name;
         s.base.make_folder("more");
         test::write_file(s.at(again), test::solid_tile(2, 2, 7, 7, 7));
         args = sort_of({s.tile, again});
         return "the copy " + q(s.copy) + " of " + q(again) + " would replace the copy of " + q(s.tile);
       }},
      {"ARenamedCopyOverAListedTile",
       [](S& s, A& args) {
         const std::string renamed = "save" + kSep + "image3" + kSep + "0_0_" + s.name;
         test::write_file(s.at(renamed), Bytes{'x'});
         args = sort_of({renamed, s.tile}, "rename");
         return "the copy " + q(renamed) + " of " + q(s.tile) + " would replace the listed entry " +
                q(renamed);
       }},
      {"ACopyThatIsAFolder",
       [](S& s, A& args) {
         const std::string folder = "save" + kSep + "image3" + kSep + test::tile_name(1, 0);
         s.base.make_folder(folder);
         args = sort_of({s.other});
         return "the copy " + q(folder) + " of " + q(s.other) + " is a folder, which no output may replace";
       }},
  };
#ifdef _WIN32
  cases.push_back({"TheOverviewOnADevice", [](S& s, A& args) {
                     args = {"mosaic", "--save", "save", "--quadrants", "3", "--overview", "NUL", s.tile};
                     return std::string("--overview 'NUL' is a device, which no output may replace");
                   }});
  cases.push_back({"ACopyInOtherLetterCase", [](S& s, A& args) {
                     const std::string again = "more" + kSep + s.name;
                     s.base.make_folder("more");
                     std::string upper = s.name;
                     for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                     test::write_file(s.at("more" + kSep + upper), test::solid_tile(2, 2, 7, 7, 7));
                     args = sort_of({s.tile, "more" + kSep + upper});
                     return "the copy " + q("save\\image3\\" + upper) + " of " + q("more\\" + upper) +
                            " would replace the copy of " + q(s.tile);
                   }});
#else
  for (const std::string kind : {"FIFO", "socket", "character device", "block device"}) {
    std::string label = kind;
    for (char& c : label)
      if (c == ' ') c = '_';
    cases.push_back({"TheOverviewOnA_" + label, [kind](S& s, A& args) {
                       const std::string special = s.at("special");
                       if (!make_special(special, kind)) return std::string();
                       args = {"mosaic", "--save", "save", "--quadrants", "3", "--overview", special, s.tile};
                       return "--overview " + q(special) + " is a " + kind + ", which no output may replace";
                     }});
  }
  cases.push_back({"AnImageThatIsAFifo", [](S& s, A& args) {
                     if (!make_special(s.at("save/image3.bmp"), "FIFO")) return std::string();
                     args = {"mosaic", "--save", "save", "--quadrants", "3", s.tile};
                     return "the image " + q("save/image3.bmp") + " is a FIFO, which no output may replace";
                   }});
  cases.push_back({"ACopyThatIsALinkToADevice", [](S& s, A& args) {
                     const std::string link = "save/image3/" + test::tile_name(1, 0);
                     if (!make_special(s.at("device"), "character device")) return std::string();
                     fs::create_symlink(s.base.path() / "device", fs_path(s.at(link)));
                     args = sort_of({s.other});
                     return "the copy " + q(link) + " of " + q(s.other) +
                            " is a link to a character device, which no output may replace";
                   }});
  cases.push_back(
      {"TheOverviewThroughABindMountOfTheSaveFolder", [](S& s, A& args) {
         // The image is not written yet: its folder is the same folder.
         s.base.make_folder("mounted");
         s.mounted = mount(s.at("save").c_str(), s.at("mounted").c_str(), nullptr, MS_BIND, nullptr) == 0;
         if (!s.mounted) return std::string();
         args = {"mosaic", "--save", "save", "--quadrants", "3", "--overview", "mounted/image3.bmp", s.tile};
         return std::string(
             "--overview 'mounted/image3.bmp' would replace 'save/image3.bmp', which "
             "the run writes");
       }});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(BatchCommand, AnOutput, ::testing::ValuesIn(refused_outputs()),
                         [](const auto& row) { return row.param.name; });

// What loses nothing is written as ever: a tile sorted into the folder it
// lies in, under its own name, is written over itself with its own picture,
// and a tile listed twice gets the same copy twice.
TEST(BatchCommand, ACopyOverItsOwnTileOrTheSameTileTwiceIsWritten) {
  Scene scene;
  const Bytes tile = test::read_file(scene.at(scene.tile));
  for (const std::vector<std::string>& list :
       {std::vector<std::string>{"--scan", "save" + kSep + "image3"},
        {scene.tile, scene.tile},
        {scene.copy, "save" + kSep + "." + kSep + "image3" + kSep + scene.name}}) {
    const Outcome r = batch(BatchRun{sort_of(list), Output::File, scene.base.str()});
    EXPECT_EQ(r.code, 0) << list.back() << ": " << r.err;
    EXPECT_EQ(test::read_file(scene.at(scene.copy)), tile);
  }
}

}  // namespace
}  // namespace ti
