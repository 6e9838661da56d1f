/*
 * Runs the batch program as a separate process and checks what a user would see of it: exit code,
 * standard output, standard error and the files left in the save folder. The two forms of batch(),
 * one per platform, give back the same Outcome, so the tests do not care which one ran. Each test
 * fills temporary folders, runs the program to its end, then compares with fixed text or with the
 * same job run in this process. Two tests look at the sample tiles: their names, by direct calls,
 * and their contents, as the command writes them.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <set>

#include "core/bitmap.h"
#include "core/fonctions_images.h"
#include "core/operations.h"
#include "core/sample_tiles.h"
#include "core/test_support.h"

namespace ti {
namespace {

using test::BmpFile;
using test::Bytes;
namespace fs = std::filesystem;

// The code stays -1 when no exit code could be had: a child ended by a signal, or a process that
// Windows did not start. The Windows form of batch() leaves peak_kib at 0.
struct Outcome {
  int code = -1;
  std::string out, err;
  long peak_kib = 0;  // the process's peak resident memory, where the system tells it
};

// Runs traitement-images-batch with `args`, standard output and error
// going to files (so neither is a terminal).
#ifndef _WIN32
Outcome batch(const std::vector<std::string>& args) {
  test::TempDir dir;
  const std::string out = dir.file("out"), err = dir.file("err");
  const pid_t child = fork();
  if (child == 0) {
    // Opened in the child, so the test's own output is never redirected.
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    // The pointers lead into `args`, which outlives the call. execv takes non-const pointers but
    // leaves the text alone, and it needs the null at the end to find where the list stops.
    std::vector<char*> argv{const_cast<char*>(TI_BATCH_EXE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TI_BATCH_EXE, argv.data());
    // Reached only if execv failed. _exit ends this copy of the test process at once, without
    // running its exit handlers or going on with the remaining tests.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 rather than waitpid: it also gives the resource usage of this one child, from which the
  // memory test takes its peak. On Linux ru_maxrss counts in KiB.
  wait4(child, &status, 0, &usage);
  Outcome r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peak_kib = usage.ru_maxrss;
  const Bytes o = test::read_file(out), e = test::read_file(err);
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  return r;
}
#else
// One argument quoted as the program's command-line parser reads it back:
// backslashes double only before a quote.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character is known. One backslash before a quote
    // gives 1 * 2 + 1 = 3: two that read back as one, and one that escapes the quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The program's path as this system takes it. Built here for Wine, it is a
// Unix path, and drive Z: is the Unix root there.
std::wstring batch_program() {
  std::string path = TI_BATCH_EXE;
  // For example /build/batch becomes Z:\build\batch once the slashes are turned.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return fs_path(path).native();
}

Outcome batch(const std::vector<std::string>& args) {
  test::TempDir dir;
  const std::string out = dir.file("out"), err = dir.file("err");
  // TRUE makes the handles inheritable; CreateProcessW must also be told TRUE for the child to
  // receive them.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const auto create = [&](const std::string& path) {
    return CreateFileW(fs_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr);
  };
  const HANDLE o = create(out), e = create(err);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = o;
  startup.hStdError = e;
  const std::wstring program = batch_program();
  // The command line repeats the program as its first word, where the child expects argv[0]. It
  // must be a writable string: CreateProcessW may change the buffer it is given.
  std::wstring command = quoted(program);
  for (const auto& a : args) command += L" " + quoted(fs_path(a).native());
  PROCESS_INFORMATION process{};
  Outcome r;
  if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                     &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) r.code = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // Closed before the files are read back: while a handle with write access is open, a reader that
  // does not share writing is refused.
  CloseHandle(o);
  CloseHandle(e);
  const Bytes ob = test::read_file(out), eb = test::read_file(err);
  r.out.assign(ob.begin(), ob.end());
  r.err.assign(eb.begin(), eb.end());
  return r;
}
#endif

TEST(BatchCommand, UsageAndHelp) {
  const Outcome help = batch({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("traitement-images-batch mosaic --save DIR"), std::string::npos);
  EXPECT_EQ(batch({"mosaic", "--help"}).code, 0);
  // A misuse is told apart from a failed run by its code, 2 against 1, and by the usage text on
  // standard error. The row with 24 bits and --rle fails for the pair: another test here uses each
  // of them successfully.
  const std::vector<std::vector<std::string>> misuses = {
      {},
      {"paint"},
      {"mosaic"},
      {"mosaic", "--save"},
      {"sort", "--save", "/tmp", "--quadrants", "15"},
      {"rename", "--save", "/tmp", "--colour"},
      {"sample"},
      {"sample", "/tmp", "--bits", "12"},
      {"sample", "/tmp", "--bits", "24", "--rle"},
      {"sample", "/tmp", "--count", "many"},
  };
  for (const auto& args : misuses) {
    const Outcome r = batch(args);
    EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("Usage:"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
  }
}

// The missing file stands between two good ones. The copy made before the failure stays in the
// save folder, and the tile listed after it is not there: the run neither undoes its work nor
// carries on.
TEST(BatchCommand, AFailurePrintsTheMessageAndLeavesWhatTheRunLeaves) {
  test::TempDir tiles, save;
  test::write_file(tiles.file(test::tile_name(40, 40)), test::solid_tile(2, 2, 1, 2, 3));
  test::write_file(tiles.file("12A18C215t.bmp"), test::solid_tile(2, 2, 1, 2, 3));
  const std::string missing = tiles.file(test::tile_name(1, 1));
  const Outcome r = batch({"sort", "--save", save.str(), "--quadrants", "2", tiles.file("12A18C215t.bmp"),
                           missing, tiles.file(test::tile_name(40, 40))});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Cannot open file \"" + missing + "\". " + test::reason(test::Reason::MissingFile) + test::kNewline);
  EXPECT_TRUE(r.out.empty());
  std::vector<std::string> names;
  for (const auto& [name, bytes] : test::snapshot(save.path())) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"image2/", "image2/12A18C215t.bmp"}));
}

// The same list through the operation, for comparing what the command wrote.
test::RecordingWindow window_for(const std::vector<std::string>& entries, const std::string& save,
                                 std::initializer_list<int> ticked) {
  test::RecordingWindow w;
  w.entries = entries;
  w.save_folder_selected = save;
  w.tick(ticked);
  return w;
}

// The operation run in this process serves as the reference, so the test needs no stored images.
// Both sides must get the same entries in the same order.
TEST(BatchCommand, WritesWhatTheOperationWritesForTheSameList) {
  test::TempDir tiles, more;
  SampleOptions options;
  options.count = 60;
  options.size = 16;
  options.bits = 8;
  write_sample_tiles(tiles.str(), options);
  // The folder holds names 0 to 59, so number 4000 is a tile that the scan cannot also bring in.
  const std::string single = more.file(sample_tile_name(4000));
  test::write_file(single, sample_tile_bytes(4000, options));

  // The list: a scan (the folder given with blanks around it), then a file.
  std::vector<std::string> entries;
  scan_bmp_entries(tiles.str(), [&](const std::string& e) { entries.push_back(e); });
  entries.push_back(single);

  // Fresh folders for each command, so that nothing from the one before enters the comparison.
  for (const std::string command : {"mosaic", "sort", "rename"}) {
    test::TempDir by_command, by_operation;
    const Outcome r = batch({command, "--save", by_command.str(), "--quadrants", "3", "--scan",
                             " " + tiles.str() + " ", single});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("Traitement Terminé") + test::kNewline);
    EXPECT_TRUE(r.err.empty());
    test::RecordingWindow w = window_for(entries, by_operation.str(), {3});
    if (command == "mosaic")
      run_mosaic(w);
    else
      run_sort(w, command == "sort" ? TargetName::Bare : TargetName::WithPosition);
    const auto written = test::snapshot(by_command.path());
    EXPECT_EQ(written, test::snapshot(by_operation.path())) << command;
    // Two empty folders would compare equal; this makes sure that the runs wrote something.
    EXPECT_GT(written.size(), command == "mosaic" ? 0u : 5u) << command;
  }
}

// An empty list is a valid value, not a misuse: the run succeeds and says so, but writes nothing.
TEST(BatchCommand, AnEmptyQuadrantListTicksNone) {
  test::TempDir tiles, save;
  test::write_file(tiles.file("12A18C215t.bmp"), test::solid_tile(2, 2, 1, 2, 3));
  const Outcome r = batch({"mosaic", "--save", save.str(), "--quadrants", "", tiles.file("12A18C215t.bmp")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string("Traitement Terminé") + test::kNewline);
  EXPECT_TRUE(fs::is_empty(save.path()));
}

// The names are spelt as UTF-8 bytes, é being C3 A9, so they do not depend on how the source file
// is encoded. They must survive the command line, the file system and the error message.
TEST(BatchCommand, TakesAndPrintsPathsWithLettersBeyondAscii) {
  test::TempDir base;
  const std::string tiles = base.file("tuiles-\xC3\xA9t\xC3\xA9");  // "tuiles-été"
  const std::string save = base.file("sortie-\xC3\xBC");           // "sortie-ü"
  fs::create_directory(fs_path(tiles));
  fs::create_directory(fs_path(save));
  const std::string name = "12A18C215\xC3\xBC.bmp";  // "12A18C215ü.bmp": X 37, Z 45
  const std::string tile = tiles + kPathSeparator + name;
  const Bytes bytes = test::solid_tile(2, 2, 1, 2, 3);
  test::write_file(tile, bytes);

  const Outcome done = batch({"sort", "--save", save, "--quadrants", "2", tile});
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_EQ(done.out, std::string("Traitement Terminé") + test::kNewline);
  EXPECT_EQ(test::read_file(save + kPathSeparator + "image2" + kPathSeparator + name), bytes);

  // The scanned folder exists and only the file after it is missing, so the code is 1 and the
  // message must give back the path byte for byte. No --quadrants is passed, and that alone is no
  // misuse.
  const std::string missing = tiles + kPathSeparator + "12A18C216\xC3\xA9.bmp";
  const Outcome failed = batch({"mosaic", "--save", save, "--scan", tiles, missing});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.err,
            "Cannot open file \"" + missing + "\". " + test::reason(test::Reason::MissingFile) + test::kNewline);
}

TEST(SampleTiles, TheFirst4096NamesFillEveryCellAndVisitEveryQuadrantEarly) {
  std::set<std::int32_t> cells;
  std::set<std::int32_t> first_quadrants;
  for (int n = 0; n < 4096; ++n) {
    std::int32_t X = -1, Z = -1;
    extraire_coordonnees(sample_tile_name(n), X, Z);
    ASSERT_GE(X, 0);
    ASSERT_LT(X, 64);
    ASSERT_GE(Z, 0);
    ASSERT_LT(Z, 64);
    // Each cell gets one number from 0 to 4095, for example X 37, Z 45 gives 45 * 64 + 37 = 2917.
    // With 4096 names, 4096 different numbers mean that no cell is missed or repeated.
    cells.insert(Z * 64 + X);
    // Eight tiles must be enough to reach all four quadrants, so even a small sample has something
    // for each.
    if (n < 8) first_quadrants.insert(numero_image(X, Z));
  }
  EXPECT_EQ(cells.size(), 4096u);
  EXPECT_EQ(first_quadrants, (std::set<std::int32_t>{1, 2, 3, 4}));
  // Further rounds reuse the cells under names of their own.
  std::int32_t X = -1, Z = -1;
  extraire_coordonnees(sample_tile_name(4096 + 7), X, Z);
  // Starting values unlike those of X and Z: if a call left its results unset, the comparison
  // would fail instead of passing by chance.
  std::int32_t X0 = -2, Z0 = -2;
  extraire_coordonnees(sample_tile_name(7), X0, Z0);
  EXPECT_EQ(X, X0);
  EXPECT_EQ(Z, Z0);
  EXPECT_NE(sample_tile_name(4096 + 7), sample_tile_name(7));
}

// RLE is paired only with 4 and 8 bits, the depths that have such a compression. The odd size
// makes uncompressed rows need padding, as at 24 bits, where 33 pixels take 99 bytes, stored as
// 100.
TEST(SampleTiles, TheCommandWritesTilesThatLoadAtEachDepth) {
  for (const auto& [bits, rle] : {std::pair{1, false}, std::pair{4, true}, std::pair{8, true},
                                  std::pair{16, false}, std::pair{24, false}, std::pair{32, false}}) {
    test::TempDir dir;
    std::vector<std::string> args = {"sample", dir.str(), "--count", "5", "--size", "33", "--bits",
                                     std::to_string(bits)};
    if (rle) args.push_back("--rle");
    const Outcome r = batch(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // A set keeps equal contents once, so a size of 5 means that no two tiles are alike.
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
  for (int k = 0; k < 24; ++k) {
    BmpFile f;
    f.width = 7000;
    f.height = 7000;
    f.bit_count = 8;
    f.compression = 1;
    f.palette = test::grey_palette(2);
    // The RLE code for the end of the picture, straight away: no pixel is stored, yet the headers
    // still claim the full size.
    f.pixels = {0, 1};
    test::write_file(tiles.file(test::tile_name(k, 0)), f.bytes());
  }
  const Outcome one = batch({"mosaic", "--save", save.str(), "--quadrants", "3", tiles.file(test::tile_name(0, 0))});
  const Outcome all = batch({"mosaic", "--save", save.str(), "--quadrants", "3", "--scan", tiles.str()});
  ASSERT_EQ(one.code, 0) << one.err;
  ASSERT_EQ(all.code, 0) << all.err;
  // At 8 bits a picture takes 49,000,000 bytes, about 47 MiB. The margin of 64 MiB leaves room for
  // one more than the single-tile run holds, not for two; all 24 at once would take over 1 GiB.
  EXPECT_LT(all.peak_kib, one.peak_kib + 64 * 1024) << "one tile: " << one.peak_kib << " KiB";
}
#endif

}  // namespace
}  // namespace ti
