// How traitement-images-batch builds its list: FILEs, --scan and
// --files-from in command-line order, each name as it is given.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/batch_runner.h"
#include "core/files/paths.h"
#include "core/messages.h"
#include "support/test_support.h"
#include "tools/console.h"

namespace ti {
namespace {

using test::as_json;
using test::batch;
using test::BatchRun;
using test::Bytes;
using test::listed_entries;
using test::Outcome;
using test::Output;
namespace fs = std::filesystem;

// One row for AListOfNames: the bytes of a list, the way they are handed over, and the names that
// must come out, in order.
struct ListCase {
  std::string name;
  std::string bytes;  // the list file's
  bool null_separated;
  bool from_standard_input;
  std::vector<std::string> names;  // what the list appends
};
// GoogleTest finds this through the type's own namespace and prints a failing row by its name;
// without it the row would show as raw object bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class AListOfNames : public ::testing::TestWithParam<ListCase> {};

// Runs check on a folder that holds nothing but the list itself, so the listed names lead to no
// files and the exit code is 1. What is compared is the list that check reports, not any image.
TEST_P(AListOfNames, AppendsEachNameAsItIs) {
  const ListCase& c = GetParam();
  test::TempDir base;
  test::write_file(base.file("list"), Bytes(c.bytes.begin(), c.bytes.end()));
  // The list is named relative to the working folder, base. With "-" the same bytes arrive on
  // standard input instead and the file is left aside.
  BatchRun run{
      {"check", "--json", "--files-from", c.from_standard_input ? "-" : "list"}, Output::File, base.str()};
  // The option comes after the list it applies to, so these rows also need the separator to hold
  // for a list named earlier on the command line.
  if (c.null_separated) run.args.push_back("--null");
  if (c.from_standard_input) run.input = c.bytes;
  const Outcome r = batch(run);
  EXPECT_EQ(r.code, 1) << r.err;
  // The trailing comma ends the number: without it an expected count of 2 would also match 20.
  EXPECT_NE(r.out.find("\"entries\": " + std::to_string(c.names.size()) + ","), std::string::npos) << r.out;
  EXPECT_EQ(listed_entries(r.out), as_json(c.names));
}

// UTF-16 units, little-endian, of ASCII text, for lists as Windows writes
// them; "{e}" stands for "é" (U+00E9).
std::string utf16le(const std::string& ascii) {
  // Each ASCII character becomes its own byte followed by a zero high byte, so "ab" gives 61 00 62
  // 00. A character beyond ASCII must be written as "{e}", since its raw UTF-8 bytes would each
  // turn into a separate unit.
  std::string bytes;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    // Near the end of the text compare() takes only the characters left, so a shorter tail is
    // simply unequal and nothing is read past the end.
    if (ascii.compare(i, 3, "{e}") == 0) {
      bytes += "\xE9";
      bytes += '\0';
      // With the loop's own step this passes the three characters of "{e}".
      i += 2;
      continue;
    }
    bytes += ascii[i];
    bytes += '\0';
  }
  return bytes;
}

#ifdef _WIN32
// Turns little-endian units into big-endian ones by exchanging the bytes of each pair, 61 00 into
// 00 61; an odd last byte would stay as it is.
std::string swapped(std::string units) {
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
  return units;
}
#endif

const std::string kEte = "\xC3\xA9t\xC3\xA9.bmp";  // "été.bmp"

std::vector<ListCase> list_cases() {
  // Rows with NUL bytes give std::string an explicit length, because the constructor from a plain
  // literal stops at the first NUL. The length must follow the text: "a.bmp\0b.bmp\0" is 5 + 1 + 5
  // + 1 = 12 bytes.
  std::vector<ListCase> cases = {
      {"OneALine", "a.bmp\nb.bmp\n", false, false, {"a.bmp", "b.bmp"}},
      {"TheLastLineWithoutItsEnd", "a.bmp\nb.bmp", false, false, {"a.bmp", "b.bmp"}},
      {"EmptyLinesLeftOut", "\na.bmp\n\n\nb.bmp\n\n", false, false, {"a.bmp", "b.bmp"}},
      {"BlanksKept", " a.bmp\nb.bmp \n\t\n", false, false, {" a.bmp", "b.bmp ", "\t"}},
      {"NulSeparated", std::string("a.bmp\0b.bmp\0", 12), true, false, {"a.bmp", "b.bmp"}},
      {"NulSeparatedKeepsLineEnds",
       std::string("a\nb.bmp\0\0c.bmp\r\n", 16),
       true,
       false,
       {"a\nb.bmp", "c.bmp\r\n"}},
      {"EmptyNamesOfANulListLeftOut",
       std::string("\0\0a.bmp\0\0\0b.bmp", 15),
       true,
       false,
       {"a.bmp", "b.bmp"}},
      {"FromStandardInput", "a.bmp\nb.bmp\n", false, true, {"a.bmp", "b.bmp"}},
      {"FromStandardInputNulSeparated", std::string("a.bmp\0b.bmp", 11), true, true, {"a.bmp", "b.bmp"}},
      // Notepad's "UTF-8 with BOM".
      {"Utf8ByteOrderMarkDropped", "\xEF\xBB\xBF" + kEte + "\nb.bmp\n", false, false, {kEte, "b.bmp"}},
      {"Utf8", kEte + "\n", false, false, {kEte}},
  };
#ifdef _WIN32
  // A carriage return before a line feed ends the line, where no name holds one.
  cases.push_back({"CarriageReturnsEndLines", "a.bmp\r\nb.bmp\r\n", false, false, {"a.bmp", "b.bmp"}});
  // PowerShell's and Notepad's UTF-16, either way round, with its mark.
  const std::string units = utf16le("C:\\t\\{e}t{e}.bmp\r\nb.bmp\r\n");
  // The mark FF FE comes first and is no part of the first name; the expected names are UTF-8,
  // whatever the encoding of the list.
  cases.push_back({"Utf16LittleEndian", "\xFF\xFE" + units, false, false, {"C:\\t\\" + kEte, "b.bmp"}});
  // Mark and units are both turned round here, so the names must come out the same as in the row
  // above.
  cases.push_back({"Utf16BigEndian", "\xFE\xFF" + swapped(units), false, false, {"C:\\t\\" + kEte, "b.bmp"}});
  cases.push_back({"Utf16FromStandardInput", "\xFF\xFE" + units, false, true, {"C:\\t\\" + kEte, "b.bmp"}});
  // The separator is a whole zero unit, two bytes. The zero high byte of each ASCII letter must
  // not split a name, and the line feed inside "b\nc" stays in it.
  cases.push_back({"Utf16NulSeparated",
                   "\xFF\xFE" + utf16le("a.bmp") + std::string(2, '\0') + utf16le("b\nc"),
                   true,
                   false,
                   {"a.bmp", "b\nc"}});
  // `dir /b > list` in a console: in its code page (the OEM one here, with none).
  cases.push_back({"TheConsolesCodePage", test::written_text(kEte) + "\r\n", false, false, {kEte}});
  cases.push_back(
      {"FromStandardInputInTheConsolesCodePage", test::written_text(kEte) + "\r\n", false, true, {kEte}});
  // Windows-1252 bytes are no UTF-8: read in the console's code page too.
  cases.push_back({"NeitherUtf8NorMarkedReadInTheConsolesCodePage",
                   "\xE9t\xE9.bmp\r\n",
                   false,
                   false,
                   {*cli::utf8_from_code_page("\xE9t\xE9.bmp", cli::output_code_page())}});
#else
  // A carriage return is a name's own here.
  cases.push_back({"CarriageReturnsKept", "a.bmp\r\nb.bmp\r\n", false, false, {"a.bmp\r", "b.bmp\r"}});
  // Names are bytes: a Latin-1 name is the name of a file here.
  cases.push_back({"Latin1KeptAsBytes", "\xE9t\xE9.bmp\n", false, false, {"\xE9t\xE9.bmp"}});
#endif
  return cases;
}

// The row's name becomes the last part of the test's name, so it must be unique within the suite
// and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(FilesFrom, AListOfNames, ::testing::ValuesIn(list_cases()),
                         [](const auto& row) { return row.param.name; });

// FILEs, scans and lists go into the list in the order they are given.
TEST(FilesFrom, ListsGoInCommandLineOrder) {
  test::TempDir base;
  const std::string scanned = base.make_folder("scanned");
  test::write_file(base.file("scanned/s.bmp"), Bytes{'x'});
  test::write_file(base.file("one"), Bytes{'1', '.', 'b', 'm', 'p', '\n', '2', '.', 'b', 'm', 'p', '\n'});
  test::write_file(base.file("two"), Bytes{'3', '.', 'b', 'm', 'p'});
  // Both spellings of the option are used, with a space and with "=". File "two" has no line end
  // after its only name, so "b.bmp" must still start as an entry of its own.
  const Outcome r = batch(BatchRun{
      {"check", "--json", "a.bmp", "--files-from", "one", "--scan", "scanned", "--files-from=two", "b.bmp"},
      Output::File,
      base.str()});
  EXPECT_EQ(r.code, 1) << r.err;
  // The scanned file is listed under the folder as it was given, joined by the system's separator,
  // and stands between the names of the two lists.
  EXPECT_EQ(listed_entries(r.out),
            as_json({"a.bmp", "1.bmp", "2.bmp", std::string("scanned") + kPathSeparator + "s.bmp", "3.bmp",
                     "b.bmp"}));
}

// More names than the system lets a command line hold.
TEST(FilesFrom, TakesListsBeyondTheArgumentLimit) {
  test::TempDir base;
  const std::string tile = base.file(test::tile_name(0, 0));
  test::write_file(tile, test::solid_tile(2, 2, 1, 2, 3));
  // The same tile under a long name: 4000 names of 580 bytes, 2.3 MB.
  std::string name = base.str();
  while (name.size() < 560) name += std::string(1, kPathSeparator) + ".";
  // Each "/." added above leads back to the same folder, so the name grows two bytes at a time and
  // still opens the one tile.
  name += kPathSeparator + test::tile_name(0, 0) + "\n";
  std::string list;
  for (int i = 0; i < 4000; ++i) list += name;
  test::write_file(base.file("list"), Bytes(list.begin(), list.end()));
  const Outcome r = batch({"check", "--files-from", base.file("list")});
  // The 4000 names are all the same, and each counts as an entry: repeated names are neither
  // refused nor merged.
  EXPECT_EQ(r.code, 0) << r.err;
  // rfind() with position 0 can only match at the start, so this asks whether the output begins
  // with the sentence.
  EXPECT_EQ(r.out.rfind("Checked 4000 entries for quadrants 1, 2, 3 and 4.", 0), 0u) << r.out.substr(0, 200);
}

// One command line that must be refused, with the message expected inside the usage error. Rows
// that need no list leave the last member out.
struct ListRefusal {
  std::string name;
  std::vector<std::string> args;
  std::string message;
  std::string list = {};  // the bytes of the file "list", and of standard input
};
void PrintTo(const ListRefusal& c, std::ostream* os) { *os << c.name; }

class AListThatCannotBeRead : public ::testing::TestWithParam<ListRefusal> {};

// Each refusal must give exit code 2, exactly the expected text on standard error, and an
// untouched "save" folder: the whole list has to be accepted before the first file is written.
TEST_P(AListThatCannotBeRead, IsBadUsage) {
  const ListRefusal& c = GetParam();
  test::TempDir base;
  base.make_folder("folder");
  base.make_folder("save");
  // Two line ends and no name: empty lines are left out, so this list is readable and yet gives no
  // entry.
  test::write_file(base.file("empty"), Bytes{'\n', '\n'});
  test::write_file(base.file("list"), Bytes(c.list.begin(), c.list.end()));
  BatchRun run{c.args, Output::File, base.str()};
  run.input = c.list;
  const Outcome r = batch(run);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, test::usage_error(c.message));
  EXPECT_TRUE(fs::is_empty(base.path() / "save"));
}

#ifdef _WIN32
constexpr std::size_t kLongestName = 32767;  // UTF-16 units
const std::string kLongestText = "the longest path (32767 characters)";
#else
// PATH_MAX counts the closing NUL, so the longest name is one byte less: 4095 where it is 4096,
// the number written out in the text below.
constexpr std::size_t kLongestName = PATH_MAX - 1;  // bytes
const std::string kLongestText = "the longest path (4095 bytes)";
#endif

std::vector<ListRefusal> refusals() {
  const std::vector<std::string> sort = {"sort", "--save", "save", "--files-from"};
  // Whatever is passed follows --files-from, so the first item is the list's name and the rest are
  // further options: {"list", "-0"} ends the command with "--files-from list -0".
  const auto with = [&](std::initializer_list<std::string> more) {
    std::vector<std::string> args = sort;
    args.insert(args.end(), more);
    return args;
  };
  const std::string needs_0 = ": a NUL byte, which no name holds (a list from find -print0 needs -0)";
  // Line and name numbers in the messages count from 1 and include empty ones. In "a.bmp\0\0xxx…"
  // the empty name between the NULs is number 2, so the long one is reported as name 3. The long
  // rows use kLongestName + 1, the smallest length that is refused.
  std::vector<ListRefusal> cases = {
      {"Missing", with({"missing"}), "--files-from 'missing': " + test::reason(test::Reason::MissingFile)},
      {"AFolder",
       {"mosaic", "--save", "save", "--files-from", "folder"},
       "--files-from 'folder' is a folder"},
      {"NoName",
       {"rename", "--save", "save", "--files-from", "empty"},
       "the list is empty: neither --scan nor --files-from gave an entry"},
      // find -print0 without -0: one name would be the whole list.
      {"NulSeparatedWithout0", with({"list"}), "--files-from 'list', line 1" + needs_0,
       std::string("tiles/a.bmp\0tiles/b.bmp\0", 24)},
      {"ANulOnALaterLine", with({"list"}), "--files-from 'list', line 3" + needs_0,
       std::string("a.bmp\nb.bmp\nc.bmp\0\n", 19)},
      {"ANulFromStandardInput", with({"-"}), "--files-from '-', line 2" + needs_0,
       std::string("a.bmp\n\0", 7)},
      {"ALineLongerThanTheLongestPath", with({"list"}),
       "--files-from 'list', line 2: longer than " + kLongestText,
       "a.bmp\n" + std::string(kLongestName + 1, 'x') + "\nb.bmp\n"},
      {"ANameOfANulListLongerThanTheLongestPath", with({"list", "-0"}),
       "--files-from 'list', name 3: longer than " + kLongestText,
       std::string("a.bmp\0\0", 7) + std::string(kLongestName + 1, 'x')},
  };
#ifdef _WIN32
  const std::string a = utf16le("a.bmp\r\n");
  // The bytes 00 D8 are the unit D800, a high surrogate, which needs a low one after it; here a
  // full stop follows.
  cases.push_back({"Utf16WithALoneSurrogate", with({"list"}),
                   "--files-from 'list', line 2: not UTF-16 text (a lone surrogate)",
                   "\xFF\xFE" + a + utf16le("b") + std::string("\x00\xD8", 2) + utf16le(".bmp\r\n")});
  cases.push_back({"Utf16WithANul", with({"list"}), "--files-from 'list', line 2" + needs_0,
                   "\xFF\xFE" + a + utf16le("b") + std::string(2, '\0') + utf16le("\r\n")});
  // The mark, seven whole units and a single byte make 2 + 14 + 1 = 17 bytes. The message speaks
  // of the whole file and so names no line.
  cases.push_back({"Utf16CutInAUnit", with({"list"}),
                   "--files-from 'list': UTF-16 with an odd number of bytes", "\xFF\xFE" + a + "b"});
  // The limit counts units, not bytes: 32768 units, one too many, take 65536 bytes. No line end
  // follows, so the last line is measured too.
  cases.push_back({"Utf16LongerThanTheLongestPath", with({"list"}),
                   "--files-from 'list', line 1: longer than " + kLongestText,
                   "\xFF\xFE" + utf16le(std::string(kLongestName + 1, 'x'))});
  // Without the mark such bytes are read in the console's code page; with it they are refused. The
  // mark is a literal of its own because the "a" after it would be taken as another hex digit of
  // \xBF.
  cases.push_back({"Utf8MarkedButNot", with({"list"}),
                   "--files-from 'list', line 2: not UTF-8 text, which its byte order mark says it is",
                   "\xEF\xBB\xBF"
                   "a.bmp\r\n\xE9t\xE9.bmp\r\n"});
#else
  // A list written as UTF-16 on Windows, read where names are bytes.
  cases.push_back({"Utf16HoldsNuls", with({"list"}), "--files-from 'list', line 1" + needs_0,
                   "\xFF\xFE" + utf16le("a.bmp\n")});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FilesFrom, AListThatCannotBeRead, ::testing::ValuesIn(refusals()),
                         [](const auto& row) { return row.param.name; });

#ifndef _WIN32
// An endless line, however long the stream, is refused at the longest path:
// the program holds no more of it than that.
TEST(FilesFrom, AnEndlessLineIsRefusedWithoutBeingHeld) {
  test::TempDir base;
  const std::string fifo = base.file("endless");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing waits until someone opens it for reading, so the writer needs its
  // own thread while batch() runs the reader.
  std::thread writer([&] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);  // a reader gone is EPIPE
    const int fd = open(fifo.c_str(), O_WRONLY);
    const std::string piece(1 << 16, 'x');
    // The bound, 512 MiB in pieces of 64 KiB, lets the test end even if the program reads on;
    // normally the write fails as soon as the reader has gone.
    for (std::size_t written = 0; fd >= 0 && written < (std::size_t{512} << 20); written += piece.size())
      if (write(fd, piece.data(), piece.size()) < 0) break;
    if (fd >= 0) close(fd);
  });
  const Outcome r = batch({"check", "--files-from", fifo});
  // Joined before the checks: a std::thread destroyed while still joinable ends the whole test
  // program.
  writer.join();
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, test::usage_error("--files-from '" + fifo + "', line 1: longer than " + kLongestText));
#ifndef TI_UNDER_SANITIZER
  // The peak is in KiB, so the limit is 64 MiB, far below the 512 MiB on offer. Sanitizers add
  // memory of their own, hence the condition.
  EXPECT_LT(r.peak_kib, 64 * 1024);
#endif
}

// A --scan folder there but not readable is no empty folder: the command
// stops before anything is written, naming the folder and the system's
// reason, whatever the other scans found.
TEST(Scan, AFolderThatCannotBeReadEndsTheCommandWithWhy) {
  test::TempDir base;
  // Owner and others may read and enter, so a run under another account can reach the folders
  // below base.
  const auto open_to_all = fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(base.path(), open_to_all);
  for (const char* folder : {"readable", "locked", "save"}) {
    fs::permissions(fs_path(base.make_folder(folder)), open_to_all);
    if (std::string(folder) != "save")
      test::write_file(base.file(std::string(folder) + "/" + test::tile_name(0, 0)),
                       test::solid_tile(2, 2, 1, 2, 3));
  }
  // Anyone may write here, so an empty "save" at the end shows that the command stopped by itself
  // and not that it lacked permission.
  fs::permissions(base.path() / "save", fs::perms::all);
  // This has to follow the loop, which opens every folder to others. Now only the owner can read
  // "locked", though it does hold a tile.
  fs::permissions(base.path() / "locked", fs::perms::owner_all);
  const std::string why =
      "traitement-images-batch: Cannot read folder \"locked\". " + system_reason(EACCES) + "\n";
  // The unreadable folder comes after a good one, alone, and in a command that writes. The first
  // row spells out its type so that the element type of the braced list can be deduced.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", "--scan", "readable", "--scan", "locked"},
        {"check", "--scan", "locked"},
        {"sort", "--save", "save", "--scan", "readable", "--scan", "locked"}}) {
    BatchRun run{args, Output::File, base.str()};
    // The folder's owner could read "locked", so the command must run as someone else to meet
    // EACCES.
    run.as_nobody = true;
    const Outcome r = batch(run);
    // The command line itself is valid, so this is exit code 1 with a plain message, not the usage
    // error with code 2.
    EXPECT_EQ(r.code, 1) << args[0] << ": " << r.err;
    EXPECT_EQ(r.err, why);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::is_empty(base.path() / "save"));
  }
}

// /dev/zero never ends and never gives a line feed, so the NUL has to be refused as it is read;
// waiting for the end of the line or of the file would not finish.
TEST(FilesFrom, AStreamOfNulsWithout0IsRefusedAtOnce) {
  const Outcome r = batch({"check", "--files-from", "/dev/zero"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            test::usage_error("--files-from '/dev/zero', line 1: a NUL byte, which no name holds (a list "
                              "from find -print0 needs -0)"));
}
#endif

}  // namespace
}  // namespace ti
