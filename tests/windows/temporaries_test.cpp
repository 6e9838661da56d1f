// The temporaries of atomic writes delete themselves: a program killed while
// it writes one, however it is killed, leaves no trace of it, and the file
// it was to replace stands as it was. One that is left all the same (a
// program killed as it puts its file in place) goes when a folder is next
// taken hold of for writing, while a live writer's stays.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/files/file_io.h"
#include "core/files/paths.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

constexpr char kTestName[] = "DeleteOnClose.AProgramKilledWhileWritingLeavesNoTemporary";
constexpr char kHeldTestName[] = "HeldTemporaries.AWriterInAnotherProcessKeepsItsTemporaryAndCommitsIt";

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(utf8_path(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// The events by which the parent and its child writer take turns.
std::wstring event_name(DWORD parent, const wchar_t* what) {
  return L"Local\\ti-held-temporary-" + std::to_wstring(parent) + L"-" + what;
}

// The program's own run of this test, in a child: writes image1.bmp into the
// folder part-way, says so, and waits to be killed.
void write_and_wait(const std::string& folder, DWORD parent) {
  AtomicFile file(folder + "\\image1.bmp");
  file.begin();
  file.append(Bytes(300000, 0x5A));
  file.finish();
  test::write_file(folder + "\\ready", {});
  const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name(parent, L"ready").c_str());
  if (ready) SetEvent(ready);
  Sleep(120000);
}

// Starts this test program running only `test` in a child, with `variable`
// set to `value` in its environment.
bool start_child(const char* test, const wchar_t* variable, const std::wstring& value,
                 PROCESS_INFORMATION& child) {
  wchar_t exe[MAX_PATH];
  if (GetModuleFileNameW(nullptr, exe, MAX_PATH) == 0) return false;
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + fs_path(test).wstring();
  SetEnvironmentVariableW(variable, value.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const BOOL started =
      CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
  SetEnvironmentVariableW(variable, nullptr);
  return started != 0;
}

TEST(DeleteOnClose, AProgramKilledWhileWritingLeavesNoTemporary) {
  if (const char* folder = std::getenv("TI_WRITER_FOLDER")) {
    write_and_wait(folder, std::strtoul(std::getenv("TI_WRITER_PARENT"), nullptr, 10));
    return;
  }
  test::TempDir dir;
  test::write_file(dir.file("image1.bmp"), Bytes{'o', 'l', 'd'});

  const DWORD self = GetCurrentProcessId();
  const HANDLE told = CreateEventW(nullptr, TRUE, FALSE, event_name(self, L"ready").c_str());
  ASSERT_TRUE(told);
  SetEnvironmentVariableW(L"TI_WRITER_PARENT", std::to_wstring(self).c_str());
  PROCESS_INFORMATION child{};
  const bool started = start_child(kTestName, L"TI_WRITER_FOLDER", fs_path(dir.str()).wstring(), child);
  SetEnvironmentVariableW(L"TI_WRITER_PARENT", nullptr);
  ASSERT_TRUE(started);
  // Told once the child is ready, or its end.
  const HANDLE either[] = {told, child.hProcess};
  WaitForMultipleObjects(2, either, FALSE, 60000);
  CloseHandle(told);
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

// The child's part: writes image1.bmp over the one there, says so, and puts
// it in place once told.
void write_and_commit_when_told(const std::string& folder, DWORD parent) {
  const HANDLE written = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name(parent, L"written").c_str());
  const HANDLE commit = OpenEventW(SYNCHRONIZE, FALSE, event_name(parent, L"commit").c_str());
  ASSERT_TRUE(written && commit);
  AtomicFile file(folder + "\\image1.bmp");
  file.begin();
  file.append(Bytes(300000, 0x5A));
  file.finish();
  SetEvent(written);
  ASSERT_EQ(WaitForSingleObject(commit, 120000), WAIT_OBJECT_0);
  EXPECT_NO_THROW(file.commit());
  CloseHandle(written);
  CloseHandle(commit);
}

TEST(HeldTemporaries, AWriterInAnotherProcessKeepsItsTemporaryAndCommitsIt) {
  if (const char* folder = std::getenv("TI_HELD_FOLDER")) {
    write_and_commit_when_told(folder, std::strtoul(std::getenv("TI_HELD_PARENT"), nullptr, 10));
    return;
  }
  test::TempDir dir;
  test::write_file(dir.file("image1.bmp"), Bytes{'o', 'l', 'd'});
  // What a program killed as it put its file in place leaves, and a name
  // that only looks like it.
  test::write_file(dir.file(".ti-0123456789ab.tmp"), Bytes(1000, 0x33));
  test::write_file(dir.file(".ti-0123456789ab.tmp.bak"), Bytes{7});
  const DWORD self = GetCurrentProcessId();
  const HANDLE written = CreateEventW(nullptr, TRUE, FALSE, event_name(self, L"written").c_str());
  const HANDLE commit = CreateEventW(nullptr, TRUE, FALSE, event_name(self, L"commit").c_str());
  ASSERT_TRUE(written && commit);
  SetEnvironmentVariableW(L"TI_HELD_PARENT", std::to_wstring(self).c_str());
  PROCESS_INFORMATION child{};
  const bool started = start_child(kHeldTestName, L"TI_HELD_FOLDER", fs_path(dir.str()).wstring(), child);
  SetEnvironmentVariableW(L"TI_HELD_PARENT", nullptr);
  ASSERT_TRUE(started);
  const HANDLE either[] = {written, child.hProcess};
  const bool writing = WaitForMultipleObjects(2, either, FALSE, 120000) == WAIT_OBJECT_0;
  const std::vector<std::string> during = names_in(dir.path());
  auto folder = std::make_shared<Folder>(dir.str());
  folder->hold();
  const std::vector<std::string> after = names_in(dir.path());
  SetEvent(commit);
  WaitForSingleObject(child.hProcess, 120000);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  CloseHandle(written);
  CloseHandle(commit);
  ASSERT_TRUE(writing) << "the writer never got going";
  EXPECT_EQ(code, 0u) << "the writer could not put its file in place";

  ASSERT_EQ(during.size(), 4u);
  std::vector<std::string> expected = {".ti-0123456789ab.tmp.bak", "image1.bmp"};
  for (const std::string& name : during)
    if (name.size() == 20 && name.starts_with(".ti-") && name.ends_with(".tmp") &&
        name != ".ti-0123456789ab.tmp")
      expected.push_back(name);
  ASSERT_EQ(expected.size(), 3u) << "the writer's temporary";
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".ti-0123456789ab.tmp.bak", "image1.bmp"}));
  EXPECT_EQ(test::read_file(dir.file("image1.bmp")), Bytes(300000, 0x5A));
}

}  // namespace
}  // namespace ti
