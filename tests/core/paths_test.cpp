/*
 * Checks the path helpers in two ways. The text functions are compared with literal results and
 * take the separator as an argument, so the rules for both separators run on either platform. The
 * scanning tests build a real temporary folder, collect what scan_bmp_entries passes to its
 * callback, and compare those strings with the paths dir.file() gives. Two cases go further: one
 * loads the entry it found, and one takes read permission away to see the error.
 */
#include "core/files/paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "core/files/file_io.h"
#include "core/messages.h"
#include "reference/bitmap.h"
#include "support/test_support.h"

namespace ti {
namespace {

// No file name holds a NUL byte, and on Windows one holds only what UTF-16
// can say; such a text is refused, never cut short or made into another.
TEST(FsPath, RefusesATextThatCanNameNoFile) {
  EXPECT_TRUE(can_be_path("tiles/\xC3\xA9t\xC3\xA9.bmp"));
  // The lengths are given because a string built from a plain literal stops at the first NUL,
  // which would leave "a" and "a.bmp", both usable names.
  for (const std::string& bad : {std::string("a\0b.bmp", 7), std::string("a.bmp\0", 6)}) {
    EXPECT_FALSE(can_be_path(bad));
    EXPECT_THROW(fs_path(bad), Error);
    // Unlike fs_path, this answers false for such a text and does not throw.
    EXPECT_FALSE(folder_exists(bad));
  }
#ifdef _WIN32
  // The byte FF occurs nowhere in UTF-8, so there is no UTF-16 name to turn it into.
  EXPECT_FALSE(can_be_path("\xFF.bmp"));
  EXPECT_THROW(fs_path("\xFF.bmp"), Error);
#else
  EXPECT_TRUE(can_be_path("\xFF.bmp"));  // a name is bytes here
#endif
}

TEST(Trim, RemovesEveryControlCharacterAndBlankFromBothEnds) {
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \t\r\n"), "");
  EXPECT_EQ(trim(std::string("\x01 a b \x1f", 7)), "a b");
  EXPECT_EQ(trim("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");  // bytes above 127 stay
  EXPECT_EQ(trim(std::string(" x\0", 3)), "x");
}

TEST(SaveFolder, TrimsAndAppendsTheSeparator) {
  EXPECT_EQ(save_folder("/home/jean/tuiles", '/'), "/home/jean/tuiles/");
  EXPECT_EQ(save_folder("  /home/jean/tuiles \t", '/'), "/home/jean/tuiles/");
  // The separator is added even where the text already ends in one, so "/" gives "//". The scan
  // test on a folder ending in a separator shows that such a path still loads.
  EXPECT_EQ(save_folder("/", '/'), "//");
  EXPECT_EQ(save_folder(R"(D:\tuiles)", '\\'), R"(D:\tuiles\)");
  EXPECT_EQ(save_folder(R"(C:\)", '\\'), R"(C:\\)");
}

TEST(BareName, KeepsWhatFollowsTheLastSeparator) {
  EXPECT_EQ(bare_name(R"(D:\tiles\set3\12A18C215t.bmp)", '\\'), "12A18C215t.bmp");
  EXPECT_EQ(bare_name("/tiles/set3/12A18C215T.BMP", '/'), "12A18C215T.BMP");
  EXPECT_EQ(bare_name("12A18C215t.bmp", '/'), "12A18C215t.bmp");
  // Just the separator passed in divides the text; here the slashes are ordinary characters.
  EXPECT_EQ(bare_name("D:/tiles/x.bmp", '\\'), "D:/tiles/x.bmp");
  EXPECT_EQ(bare_name("/tiles/", '/'), "");
}

TEST(MatchesBmpPattern, IsCaseInsensitiveOnTheExtension) {
  for (const char* name : {"a.bmp", "a.BMP", "A.bMp", ".bmp", "x.y.bmp", "12A18C215t.bmp"})
    EXPECT_TRUE(matches_bmp_pattern(name)) << name;
  for (const char* name : {"a.bmpx", "abmp", "a.bm", "a.png", "bmp", "a.bmp.old", ""})
    EXPECT_FALSE(matches_bmp_pattern(name)) << name;
}

std::vector<std::string> scan(const std::string& folder) {
  std::vector<std::string> found;
  scan_bmp_entries(folder, [&](const std::string& e) { found.push_back(e); });
  return found;
}

TEST(ScanBmpEntries, ListsMatchingEntriesOfEveryKind) {
  test::TempDir dir;
  for (const char* name : {"a.bmp", "B.BMP", ".hidden.bmp", "c.png", "d.bmpx"})
    test::write_file(dir.file(name), {});
  // Entries are chosen by name alone, so a folder called folder.bmp is listed. The scan does not
  // go down into sub, so e.bmp is absent from the expected list.
  std::filesystem::create_directory(dir.path() / "folder.bmp");
  std::filesystem::create_directory(dir.path() / "sub");
  test::write_file(dir.file("sub") + "/e.bmp", {});

  std::vector<std::string> found = scan(dir.str());
  // Directory order is unspecified, hence the sort. It compares bytes: '.' comes before 'B', and
  // 'B' before 'a'.
  std::sort(found.begin(), found.end());
  const std::vector<std::string> expected = {dir.file(".hidden.bmp"), dir.file("B.BMP"), dir.file("a.bmp"),
                                             dir.file("folder.bmp")};
  EXPECT_EQ(found, expected);
}

TEST(ScanBmpEntries, KeepsTheFileSystemOrder) {
  test::TempDir dir;
  // Fifty numbered names make a hidden sort visible: sorted as text, 10.bmp would come before
  // 2.bmp.
  for (int i = 0; i < 50; ++i) test::write_file(dir.file(std::to_string(i) + ".bmp"), {});
  std::vector<std::string> listed;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    listed.push_back(dir.file(utf8_path(e.path().filename())));
  EXPECT_EQ(scan(dir.str()), listed);
}

TEST(ScanBmpEntries, AFolderThatIsGoneAddsNothing) {
  test::TempDir dir;
  EXPECT_TRUE(scan(dir.file("gone")).empty());
  test::write_file(dir.file("file"), {});
  EXPECT_TRUE(scan(dir.file("file")).empty());
}

#ifndef _WIN32
// A folder there but not readable is no empty folder: the scan says why.
TEST(ScanBmpEntries, AFolderThatCannotBeReadSaysWhy) {
  namespace fs = std::filesystem;
  test::TempDir base;
  const std::string locked = base.make_folder("locked");
  test::write_file(base.file("locked/a.bmp"), {});
  // Others may still pass through the base folder (0705), so the refusal comes from the locked
  // folder itself, which is open to its owner alone (0700).
  fs::permissions(base.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(fs_path(locked), fs::perms::owner_all);
  std::vector<std::string> added;
  const test::AsNobody nobody;
  try {
    scan_bmp_entries(locked, [&](const std::string& e) { added.push_back(e); });
    FAIL() << "listed " << added.size() << " entries";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read folder \"" + locked + "\". " + system_reason(EACCES));
  }
  EXPECT_TRUE(added.empty());
}
#endif

TEST(ScanBmpEntries, AFolderEndingInASeparatorGivesTwoInARowAndTheEntryStillLoads) {
  test::TempDir dir;
  test::write_file(dir.file("x.bmp"), {});
  const std::vector<std::string> found = scan(dir.str() + kPathSeparator);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], dir.str() + kPathSeparator + kPathSeparator + "x.bmp");
  // The entry is an empty file, which loads without error, so a throw here would point at the
  // doubled separator.
  Bitmap b;
  EXPECT_NO_THROW(load_bitmap(found[0], b));
}

TEST(ScanBmpEntries, KeepsNonAsciiNames) {
  test::TempDir dir;
  const std::string name = "\xC3\xA9t\xC3\xA9-\xC3\xBC.bmp";  // "été-ü.bmp"
  test::write_file(dir.file(name), {});
  EXPECT_EQ(scan(dir.str()), std::vector<std::string>{dir.file(name)});
}

}  // namespace
}  // namespace ti
