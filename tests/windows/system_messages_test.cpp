// The system's own reasons in the file messages, against a real Windows
// file system (or Wine's): sharing, read-only files, folders, and writes
// that stop part-way.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/files/file_io.h"
#include "core/messages.h"
#include "reference/bitmap.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Only Error is caught; another kind of exception passes through and fails the test. The closing
// text matches no expected message, so an action that wrongly succeeds fails the comparison.
std::string message_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// A directory iterator promises no order, so the names are sorted before they are compared.
// Temporaries left in the folder would be listed as well.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(utf8_path(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// The system's text for a code as FormatMessageW gives it, for comparing.
std::wstring system_text(DWORD code) {
  wchar_t text[1024];
  // No arguments are passed, so inserts such as %1 must be left as they stand. The count returned
  // leaves out the closing null, and is 0 on failure, which gives an empty string.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                 text, 1024, nullptr);
  return std::wstring(text, n);
}

// A handle that another program would hold on the file.
class HeldOpen {
 public:
  // The file must already exist. The share argument sets what other opens may do until this object
  // goes.
  HeldOpen(const std::string& path, DWORD access, DWORD share)
      : handle_(CreateFileW(fs_path(path).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldOpen() {
    if (ok()) CloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

TEST(WindowsReason, IsTheSystemsTextInUtf8WithoutItsEnding) {
  for (const DWORD code :
       std::initializer_list<DWORD>{ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                                    ERROR_SHARING_VIOLATION, ERROR_DISK_FULL, ERROR_NOT_ENOUGH_MEMORY}) {
    const std::string reason = windows_reason(code);
    ASSERT_FALSE(reason.empty()) << code;
    EXPECT_NE(reason.back(), '.') << reason;
    // The cast matters where char is signed: a last byte of 0x80 or more, part of an accented
    // letter, would otherwise compare as negative.
    EXPECT_GT(static_cast<unsigned char>(reason.back()), ' ') << reason;
    // Read back as UTF-8 it is the system's own text, up to the ending.
    std::wstring wide(reason.size(), L'\0');
    // Text in UTF-8 has at least as many bytes as UTF-16 units, so a buffer of reason.size() units
    // is enough, and the count returned cuts it to length. Invalid UTF-8 gives 0 and so an empty
    // string, which the loop below then reports as too much dropped.
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reason.data(),
                                                             static_cast<int>(reason.size()), wide.data(),
                                                             static_cast<int>(wide.size()))));
    const std::wstring text = system_text(code);
    ASSERT_GE(text.size(), wide.size()) << code;
    EXPECT_EQ(text.substr(0, wide.size()), wide) << code;
    // What the reason leaves out may be only full stops, spaces and control characters, such as
    // the ".\r\n" that ends many system messages.
    for (std::size_t i = wide.size(); i < text.size(); ++i)
      EXPECT_TRUE(text[i] == L'.' || text[i] <= L' ') << code << " dropped more than the ending";
  }
}

TEST(WindowsReason, ACodeWithoutTextStillSaysSomething) {
  // Bit 29 is set, which Windows reserves for codes that applications define, so the system has no
  // text for it. The reason must then hold the code in decimal, 536936447.
  const std::string reason = windows_reason(0x2000FFFF);
  EXPECT_NE(reason.find(std::to_string(0x2000FFFF)), std::string::npos) << reason;
}

TEST(LoadFailures, CarryTheSystemsReason) {
  test::TempDir dir;
  test::write_file(dir.file("plain.bmp"), test::solid_tile(1, 1, 0, 0, 0));
  test::write_file(dir.file("written.bmp"), test::solid_tile(1, 1, 0, 0, 0));
  // This handle shares both reading and writing, so the refusal expected below has to come from
  // what the loader itself declines to share.
  const HeldOpen writer(dir.file("written.bmp"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(writer.ok());
  // A folder that does not exist and a plain file used as a folder give the same code, while a
  // path that is itself a folder is refused as access denied.
  const struct {
    std::string path;
    DWORD code;
  } cases[] = {
      {dir.file("missing.bmp"), ERROR_FILE_NOT_FOUND},
      {dir.file("gone/x.bmp"), ERROR_PATH_NOT_FOUND},
      {dir.file("plain.bmp/x.bmp"), ERROR_PATH_NOT_FOUND},
      {dir.str(), ERROR_ACCESS_DENIED},
      // Held for writing by another program: refused, not read half-written.
      {dir.file("written.bmp"), ERROR_SHARING_VIOLATION},
  };
  for (const auto& c : cases) {
    Bitmap b;
    EXPECT_EQ(message_of([&] { load_bitmap(c.path, b); }),
              "Cannot open file \"" + c.path + "\". " + windows_reason(c.code));
  }
}

TEST(LoadFailures, AFileOthersOnlyReadStillLoads) {
  test::TempDir dir;
  test::write_file(dir.file("t.bmp"), test::solid_tile(2, 2, 1, 2, 3));
  // The counterpart of the refused writer above: a holder that only reads and shares reading must
  // not get in the way.
  const HeldOpen reader(dir.file("t.bmp"), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(reader.ok());
  Bitmap b;
  EXPECT_NO_THROW(load_bitmap(dir.file("t.bmp"), b));
  EXPECT_EQ(b.width(), 2);
}

TEST(CreateFailures, CarryTheSystemsReasonAndLeaveTheTargetAsItWas) {
  const Bytes earlier{'o', 'l', 'd'};
  struct Case {
    std::string name;
    std::function<void(const std::string& target)> arrange;
    std::vector<DWORD> codes;  // the system may give either
  };
  // Lives outside the cases so that a handle opened by arrange stays open during the write. Cases
  // that need no handle leave it empty.
  std::optional<HeldOpen> held;
  const Case cases[] = {
      {"read-only file",
       [&](const std::string& t) {
         test::write_file(t, earlier);
         SetFileAttributesW(fs_path(t).c_str(), FILE_ATTRIBUTE_READONLY);
       },
       {ERROR_ACCESS_DENIED}},
      {"folder", [](const std::string& t) { fs::create_directory(fs_path(t)); }, {ERROR_ACCESS_DENIED}},
      {"held for writing, others may read",
       [&](const std::string& t) {
         test::write_file(t, earlier);
         held.emplace(t, GENERIC_WRITE, FILE_SHARE_READ);
       },
       {ERROR_SHARING_VIOLATION}},
      // The bytes can be written beside it, but it cannot be replaced.
      {"open in a viewer that does not share deletion",
       [&](const std::string& t) {
         test::write_file(t, earlier);
         held.emplace(t, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
       },
       {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string target = dir.file("image1.bmp");
    c.arrange(target);
    ASSERT_TRUE(!held || held->ok()) << c.name;
    // Taken after arrange, so it records the target as the write finds it.
    const auto before = test::snapshot(dir.path());
    // The 5000 new bytes differ from the earlier content in length and value, so even a partial
    // replacement would show in the second snapshot.
    const std::string message = message_of([&] { write_file_atomically(target, Bytes(5000, 7)); });
    bool known = false;
    for (const DWORD code : c.codes)
      known = known || message == "Cannot create file \"" + target + "\". " + windows_reason(code);
    EXPECT_TRUE(known) << c.name << ": " << message;
    // Let go before the folder is read again, and before dir ends with this turn of the loop: a
    // file held without shared deletion cannot be deleted.
    held.reset();
    EXPECT_EQ(test::snapshot(dir.path()), before) << c.name << ": target changed or temporary left";
    // Undoes the read-only case, so that the folder can be removed.
    SetFileAttributesW(fs_path(target).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST(CreateFailures, AMissingOrUnreachableFolderCarriesTheSystemsReason) {
  test::TempDir dir;
  test::write_file(dir.file("plain"), {1});
  // In the first path the folder is missing; in the second a plain file stands where the folder
  // should be. Both must give the same reason.
  for (const std::string& target : {dir.file("gone/image1.bmp"), dir.file("plain/image1.bmp")}) {
    EXPECT_EQ(message_of([&] { write_file_atomically(target, Bytes{1}); }),
              "Cannot create file \"" + target + "\". " + windows_reason(ERROR_PATH_NOT_FOUND));
  }
  // The failed writes must not have made the folder "gone" or left a temporary behind.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"plain"});
}

// Run by CTest under a file size limit (TI_FILE_SIZE_LIMIT bytes): the
// disk fills part-way through the write.
TEST(DiskFull, AWriteThatStopsPartWayKeepsTheEarlierFile) {
  const char* limit = std::getenv("TI_FILE_SIZE_LIMIT");
  if (!limit) GTEST_SKIP() << "needs a file size limit from the test run";
  // Four times the limit, so the write is sure to be cut off after it has begun: a limit of
  // 1000000 gives 4000000 bytes.
  const std::size_t large = 4 * std::strtoull(limit, nullptr, 10);
  test::TempDir dir;
  const std::string target = dir.file("image2.bmp");
  // These 1000 bytes have to fit under the limit themselves, or the setup could not write them.
  const Bytes earlier(1000, 0x11);
  test::write_file(target, earlier);
  // A write that breaks off carries this fixed text, with neither the path nor the system's reason
  // that a failure to create the file gives.
  EXPECT_EQ(message_of([&] { write_file_atomically(target, Bytes(large, 0x22)); }), "Stream write error");
  EXPECT_EQ(test::read_file(target), earlier);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image2.bmp"});

  // With no earlier file, nothing is left at all.
  EXPECT_EQ(message_of([&] { write_file_atomically(dir.file("image3.bmp"), Bytes(large, 0x22)); }),
            "Stream write error");
  // Still the one name: neither image3.bmp nor a temporary was added.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image2.bmp"});
}

}  // namespace
}  // namespace ti
