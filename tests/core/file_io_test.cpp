#include "core/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/messages.h"
#include "core/test_support.h"

namespace ti {
namespace {

using test::Bytes;

std::string message_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadWholeFile, ReadsEveryByteAndReusesTheBuffer) {
  test::TempDir dir;
  Bytes content(300000);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  test::write_file(dir.file("a"), content);
  test::write_file(dir.file("b"), {1, 2, 3});

  std::vector<std::uint8_t> buffer;
  read_whole_file(dir.file("a"), buffer);
  EXPECT_EQ(buffer, content);
  read_whole_file(dir.file("b"), buffer);
  EXPECT_EQ(buffer, (Bytes{1, 2, 3}));
  test::write_file(dir.file("empty"), {});
  read_whole_file(dir.file("empty"), buffer);
  EXPECT_TRUE(buffer.empty());
}

#ifndef _WIN32
TEST(ReadWholeFile, ReadsAFileWhoseSizeIsNotKnownBeforehand) {
  // The system's own files say they are empty and are not.
  std::ifstream in("/proc/cpuinfo", std::ios::binary);
  const Bytes expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(std::filesystem::file_size("/proc/cpuinfo"), 0u);
  ASSERT_GT(expected.size(), 0u);
  std::vector<std::uint8_t> buffer;
  read_whole_file("/proc/cpuinfo", buffer);
  EXPECT_EQ(buffer, expected);
}

TEST(ReadWholeFile, APipeOrADeviceIsNotOpened) {
  // Either would hang the run: a pipe waits for a writer, /dev/zero never ends.
  test::TempDir dir;
  const std::string fifo = dir.file("12A18C215t.bmp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::uint8_t> buffer;
  for (const std::string& path : {fifo, std::string("/dev/zero")})
    EXPECT_EQ(message_of([&] { read_whole_file(path, buffer); }),
              "Cannot open file \"" + path + "\". Operation not supported");
}
#else
TEST(ReadWholeFile, ReadsAFileWhoseSizeIsNotKnownBeforehand) {
  // A named pipe has no size: everything written into it is still read.
  const std::wstring name = L"\\\\.\\pipe\\ti-read-whole-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536,
                                       0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::thread writer([pipe] {
    ConnectNamedPipe(pipe, nullptr);
    const std::vector<std::uint8_t> data(200000, 0x5A);
    for (std::size_t done = 0; done < data.size();) {
      DWORD n = 0;
      if (!WriteFile(pipe, data.data() + done, static_cast<DWORD>(data.size() - done), &n, nullptr)) break;
      done += n;
    }
    // Closing once the reader has everything ends its file, as a writer's exit would.
    FlushFileBuffers(pipe);
    CloseHandle(pipe);
  });
  std::vector<std::uint8_t> buffer;
  EXPECT_NO_THROW(read_whole_file(utf8_path(std::filesystem::path(name)), buffer));
  writer.join();
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(200000, 0x5A));
}
#endif

TEST(ReadWholeFile, FailuresNameThePathAndTheReason) {
  test::TempDir dir;
  std::vector<std::uint8_t> buffer;
  const std::string missing = dir.file("missing.bmp");
  EXPECT_EQ(message_of([&] { read_whole_file(missing, buffer); }),
            "Cannot open file \"" + missing + "\". " + test::reason(test::Reason::MissingFile));
  const std::string in_missing_folder = dir.file("gone/x.bmp");
  EXPECT_EQ(message_of([&] { read_whole_file(in_missing_folder, buffer); }),
            "Cannot open file \"" + in_missing_folder + "\". " + test::reason(test::Reason::MissingFolder));
  EXPECT_EQ(message_of([&] { read_whole_file(dir.str(), buffer); }),
            "Cannot open file \"" + dir.str() + "\". " + test::reason(test::Reason::FolderAsFile));
  test::write_file(dir.file("plain"), {});
  const std::string through = dir.file("plain/x.bmp");
  EXPECT_EQ(message_of([&] { read_whole_file(through, buffer); }),
            "Cannot open file \"" + through + "\". " + test::reason(test::Reason::ThroughAFile));
}

TEST(WriteFileAtomically, CreatesAndReplacesLeavingNoTemporary) {
  test::TempDir dir;
  const std::string target = dir.file("image1.bmp");
  write_file_atomically(target, Bytes{1, 2, 3});
  EXPECT_EQ(test::read_file(target), (Bytes{1, 2, 3}));
  const Bytes head{9, 8}, tail{7};
  const std::span<const std::uint8_t> pieces[] = {head, tail};
  write_file_atomically(target, pieces);
  EXPECT_EQ(test::read_file(target), (Bytes{9, 8, 7}));
  write_file_atomically(target, std::span<const std::uint8_t>());
  EXPECT_EQ(test::read_file(target), Bytes{});
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image1.bmp"});
}

TEST(WriteFileAtomically, ATargetThatCannotBeCreatedIsLeftAsItWas) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "image3.bmp");
  test::write_file(dir.file("plain"), {4, 5});
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir.file("image3.bmp"), test::reason(test::Reason::FolderAsFile)},
      {dir.file("gone/image1.bmp"), test::reason(test::Reason::MissingFolder)},
      {dir.file("plain/image1.bmp"), test::reason(test::Reason::ThroughAFile)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of([&] { write_file_atomically(c.path, Bytes{1}); }),
              "Cannot create file \"" + c.path + "\". " + c.reason);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "image3.bmp"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "image3.bmp"));
  EXPECT_EQ(test::read_file(dir.file("plain")), (Bytes{4, 5}));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"image3.bmp", "plain"}));
}

#ifndef _WIN32
// Runs `action` in a child process whose files may not grow past `limit`
// bytes, and returns the message it failed with.
std::string message_with_file_size_limit(rlim_t limit, const std::function<void()>& action) {
  return test::in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    return message_of(action);
  });
}

TEST(WriteFileAtomically, AWriteThatStopsPartWayKeepsTheEarlierFile) {
  test::TempDir dir;
  const std::string target = dir.file("image2.bmp");
  const Bytes earlier(1000, 0x11);
  test::write_file(target, earlier);
  const Bytes large(1 << 20, 0x22);
  EXPECT_EQ(message_with_file_size_limit(64 * 1024, [&] { write_file_atomically(target, large); }),
            "Stream write error");
  EXPECT_EQ(test::read_file(target), earlier);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image2.bmp"});

  // With no earlier file, nothing is left at all.
  const std::string fresh = dir.file("image3.bmp");
  EXPECT_EQ(message_with_file_size_limit(64 * 1024, [&] { write_file_atomically(fresh, large); }),
            "Stream write error");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image2.bmp"});
}
#endif

TEST(Folders, ExistenceIsTrueOnlyForAFolder) {
  test::TempDir dir;
  test::write_file(dir.file("image1"), {});
  EXPECT_TRUE(folder_exists(dir.str()));
  EXPECT_FALSE(folder_exists(dir.file("image1")));
  EXPECT_FALSE(folder_exists(dir.file("image2")));
  EXPECT_TRUE(create_folder(dir.file("image2")));
  EXPECT_TRUE(folder_exists(dir.file("image2")));
  EXPECT_FALSE(create_folder(dir.file("image1")));
  EXPECT_FALSE(create_folder(dir.file("gone/image3")));
}

}  // namespace
}  // namespace ti
