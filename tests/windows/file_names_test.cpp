// Windows' own ways with names: hidden and system entries, letter case,
// "/" as a second separator, and names in UTF-16.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "core/files/paths.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/sort.h"
#include "reference/bitmap.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Keeps only the names from the snapshot, where a folder ends in "/", so comparing the whole list
// catches a stray file as well as a missing one.
std::vector<std::string> tree(const test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : test::snapshot(dir.path())) names.push_back(name);
  return names;
}

TEST(WindowsScan, ListsEveryKindOfEntryWhateverTheCaseOfItsExtension) {
  test::TempDir dir;
  const Bytes tile = test::solid_tile(1, 1, 0, 0, 0);
  for (const char* name : {"a.bmp", "B.BMP", "c.Bmp", "hidden.bmp", "system.bmp", "readonly.bmp", "d.bmpx",
                           "e.bmp.txt", "f.png"})
    test::write_file(dir.file(name), tile);
  // The attributes come after the contents, since Windows refuses to open a read-only file for
  // writing.
  SetFileAttributesW(fs_path(dir.file("hidden.bmp")).c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(fs_path(dir.file("system.bmp")).c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(fs_path(dir.file("readonly.bmp")).c_str(), FILE_ATTRIBUTE_READONLY);
  fs::create_directory(dir.path() / "Dossier.BMP");

  std::vector<std::string> found;
  scan_bmp_entries(dir.str(), [&](const std::string& e) { found.push_back(e); });
  // The file system picks the order of a scan, so the entries are sorted. The expected list is in
  // byte order, capitals first: "Dossier.BMP" before "a.bmp".
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected;
  for (const char* name :
       {"B.BMP", "Dossier.BMP", "a.bmp", "c.Bmp", "hidden.bmp", "readonly.bmp", "system.bmp"})
    expected.push_back(dir.str() + "\\" + name);
  EXPECT_EQ(found, expected);
  for (const auto& entry : found) {
    // A folder whose name ends in .BMP is listed like a file, but holds no picture to load.
    if (entry.ends_with("Dossier.BMP")) continue;
    Bitmap b;
    EXPECT_NO_THROW(load_bitmap(entry, b)) << entry;
  }
  // A read-only file resists deletion, so the attributes are reset while the folder still exists.
  for (const char* name : {"hidden.bmp", "system.bmp", "readonly.bmp"})
    SetFileAttributesW(fs_path(dir.file(name)).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// "/" separates folders for the system too: the name a tile is written
// under never leads it out of its quadrant folder.
TEST(WindowsTargetName, ASlashInTheEntryNeverLeavesTheQuadrantFolder) {
  test::TempDir tiles;
  const Bytes tile = test::solid_tile(2, 2, 4, 5, 6);
  // The system reads the entry as tiles\x.bmp; the tile rules read 12A18C215t (X 37, Z 45).
  const std::string entry = tiles.str() + "\\sub\\12A18C215t./../../x.bmp";
  // Neither "sub" nor "12A18C215t." is created: Windows cancels each against a ".." in the text of
  // the path, before it looks at the disk.
  test::write_file(tiles.file("x.bmp"), tile);
  for (const TargetName naming : {TargetName::Bare, TargetName::WithPosition}) {
    // A new folder for each naming, or the first run's file would show up in the second run's
    // tree.
    test::TempDir save;
    JobRequest request;
    test::RecordingView window;
    request.save_folder = save.str();
    request.entries = {entry};
    test::tick(request, {2});
    run_sort({request, naming}, window);
    // The position comes from the tile name inside the path, the rest from what follows the last
    // "/".
    const std::string name = naming == TargetName::Bare ? "x.bmp" : "37_45_x.bmp";
    EXPECT_EQ(tree(save), (std::vector<std::string>{"image2/", "image2/" + name}));
    EXPECT_EQ(test::read_file(save.file("image2/" + name)), tile);
  }
}

TEST(WindowsNames, LettersBeyondAsciiReachTheSystemAsTheirOwnCharacters) {
  test::TempDir dir;
  // "tuiles-été" and "12A18C215ü.bmp" written through the system's wide API.
  const fs::path folder = dir.path() / L"tuiles-\u00e9t\u00e9";
  const fs::path source = folder / L"12A18C215\u00fc.bmp";
  fs::create_directory(folder);
  const Bytes tile = test::solid_tile(3, 2, 7, 8, 9);
  {
    const HANDLE h = CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, tile.data(), static_cast<DWORD>(tile.size()), &written, nullptr);
    // Opened with no sharing, the file can't be read by load_bitmap until this handle is closed.
    CloseHandle(h);
  }
  // The same names in UTF-8: U+00E9 is C3 A9 and U+00FC is C3 BC. Each escape ends at a character
  // that is no hex digit.
  const std::string entry = dir.str() + "\\tuiles-\xC3\xA9t\xC3\xA9\\12A18C215\xC3\xBC.bmp";
  Bitmap b;
  load_bitmap(entry, b);
  EXPECT_EQ(b.width(), 3);

  JobRequest request;
  test::RecordingView window;
  request.save_folder = dir.str() + "\\sortie-\xC3\xA9";
  // Made through its UTF-16 name, while the request gives it in UTF-8: the sort finds it only if
  // the two convert to the same characters.
  fs::create_directory(dir.path() / L"sortie-\u00e9");
  request.entries = {entry};
  test::tick(request, {2});
  run_sort({request, TargetName::WithPosition}, window);
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((dir.path() / L"sortie-\u00e9" / L"image2" / L"*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::wstring> names;
  // FindFirstFileW has already filled in the first entry, so it is used before the next is asked
  // for.
  do {
    // Leaves out "." and "..", which the search returns too.
    if (found.cFileName[0] != L'.') names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The position is still read with "ü" in place of the "t", and the letter comes back as one
  // UTF-16 unit.
  EXPECT_EQ(names, std::vector<std::wstring>{L"37_45_12A18C215\u00fc.bmp"});
}

}  // namespace
}  // namespace ti
