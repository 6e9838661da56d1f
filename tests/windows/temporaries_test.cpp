// The temporaries of atomic writes delete themselves: a program killed while
// it writes one, however it is killed, leaves no trace of it, and the file
// it was to replace stands as it was.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "core/paths.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

constexpr char kTestName[] = "DeleteOnClose.AProgramKilledWhileWritingLeavesNoTemporary";

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(utf8_path(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// The program's own run of this test, in a child: writes image1.bmp into the
// folder part-way, says so, and waits to be killed.
void write_and_wait(const std::string& folder) {
  AtomicFile file(folder + "\\image1.bmp");
  file.begin();
  file.append(Bytes(300000, 0x5A));
  file.finish();
  test::write_file(folder + "\\ready", {});
  Sleep(120000);
}

TEST(DeleteOnClose, AProgramKilledWhileWritingLeavesNoTemporary) {
  if (const char* folder = std::getenv("TI_WRITER_FOLDER")) {
    write_and_wait(folder);
    return;
  }
  test::TempDir dir;
  test::write_file(dir.file("image1.bmp"), Bytes{'o', 'l', 'd'});

  wchar_t exe[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + fs_path(kTestName).wstring();
  SetEnvironmentVariableW(L"TI_WRITER_FOLDER", fs_path(dir.str()).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started =
      CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
  SetEnvironmentVariableW(L"TI_WRITER_FOLDER", nullptr);
  ASSERT_TRUE(started);
  for (int i = 0; i < 1200 && !fs::exists(dir.path() / "ready"); ++i) Sleep(50);
  const bool ready = fs::exists(dir.path() / "ready");
  // While it writes, its temporary has a short name of its own.
  const std::vector<std::string> during = names_in(dir.path());
  TerminateProcess(child.hProcess, 1);
  WaitForSingleObject(child.hProcess, 60000);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  ASSERT_TRUE(ready) << "the writer never got going";

  ASSERT_EQ(during.size(), 3u);
  EXPECT_TRUE(during[0].starts_with(".ti-") && during[0].ends_with(".tmp") && during[0].size() == 20)
      << during[0];
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"image1.bmp", "ready"}));
  EXPECT_EQ(test::read_file(dir.file("image1.bmp")), (Bytes{'o', 'l', 'd'}));
}

}  // namespace
}  // namespace ti
