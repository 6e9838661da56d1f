#include "core/file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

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

TEST(ReadWholeFile, ReadsAFileWhoseSizeIsNotKnownBeforehand) {
  // A pipe has no size: everything written into it is still read.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::vector<std::uint8_t> data(200000, 0x5A);
    for (std::size_t done = 0; done < data.size();) {
      const ssize_t n = write(fds[1], data.data() + done, data.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::vector<std::uint8_t> buffer;
  read_whole_file("/dev/fd/" + std::to_string(fds[0]), buffer);
  close(fds[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(200000, 0x5A));
}

TEST(ReadWholeFile, FailuresNameThePathAndTheReason) {
  test::TempDir dir;
  std::vector<std::uint8_t> buffer;
  const std::string missing = dir.file("missing.bmp");
  EXPECT_EQ(message_of([&] { read_whole_file(missing, buffer); }),
            "Cannot open file \"" + missing + "\". No such file or directory");
  EXPECT_EQ(message_of([&] { read_whole_file(dir.str(), buffer); }),
            "Cannot open file \"" + dir.str() + "\". Is a directory");
  test::write_file(dir.file("plain"), {});
  const std::string through = dir.file("plain") + "/x.bmp";
  EXPECT_EQ(message_of([&] { read_whole_file(through, buffer); }),
            "Cannot open file \"" + through + "\". Not a directory");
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
      {dir.file("image3.bmp"), "Is a directory"},
      {dir.file("gone") + "/image1.bmp", "No such file or directory"},
      {dir.file("plain") + "/image1.bmp", "Not a directory"},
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

// Runs `action` in a child process whose files may not grow past `limit`
// bytes, and returns the message it failed with.
std::string message_with_file_size_limit(rlim_t limit, const std::function<void()>& action) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    const std::string m = message_of(action);
    if (write(fds[1], m.data(), m.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string m;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) m.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return m;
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

TEST(Folders, ExistenceIsTrueOnlyForAFolder) {
  test::TempDir dir;
  test::write_file(dir.file("image1"), {});
  EXPECT_TRUE(folder_exists(dir.str()));
  EXPECT_FALSE(folder_exists(dir.file("image1")));
  EXPECT_FALSE(folder_exists(dir.file("image2")));
  EXPECT_TRUE(create_folder(dir.file("image2")));
  EXPECT_TRUE(folder_exists(dir.file("image2")));
  EXPECT_FALSE(create_folder(dir.file("image1")));
  EXPECT_FALSE(create_folder(dir.file("gone") + "/image3"));
}

}  // namespace
}  // namespace ti
