/*
 * Exercises whole-file reading, atomic file replacement and folder handling on real files in
 * temporary folders, checking contents, exact error messages and the names left behind. An
 * AtomicFile goes through begin, append or write_at, finish and commit, or through write and
 * commit; the target may change only at commit, and the tests look at the folder between these
 * steps. Whether temporaries have names is a switch outside the file objects, so the fixtures that
 * set it put it back afterwards. Failures that need a resource limit or a second writer process
 * run in a child, and the parent then inspects the folder they shared.
 */
#include "core/files/file_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/messages.h"
#include "reference/bitmap.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::Bytes;

// Turns a failure into text that can be compared. Only Error is caught, so an exception of another
// type still fails the test, and an action that wrongly succeeds yields "(no error)", which
// matches no expected message.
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
  // Directory iteration has no defined order, so the names are sorted to compare equal to a
  // literal list. A leading dot sorts before letters and digits, which puts temporaries first.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadWholeFile, ReadsEveryByteAndReusesTheBuffer) {
  test::TempDir dir;
  Bytes content(300000);
  // The product is cut to a byte, so byte 37 holds 259 - 256 = 3. Neighbouring bytes differ, and a
  // lost or shifted stretch shows unless it is a multiple of 256 long.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  test::write_file(dir.file("a"), content);
  test::write_file(dir.file("b"), {1, 2, 3});

  std::vector<std::uint8_t> buffer;
  read_whole_file(dir.file("a"), buffer);
  EXPECT_EQ(buffer, content);
  // The buffer still holds 300000 bytes here. The read has to shrink it to 3, and later to none
  // for the empty file, or old bytes would trail the new ones.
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
  // These two assertions establish the premise: the reported size is 0 although there are bytes to
  // read. A reader that trusted the size would return an empty buffer.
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
  // Nobody ever opens this pipe for writing, so an ordinary blocking open for reading would never
  // return and the test would hang instead of failing.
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
  // One instance, outbound only, with 64 KiB buffers: the 200000 bytes cannot fit at once, so the
  // reader has to keep reading while the writer is still supplying them.
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                       65536, 65536, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::thread writer([pipe] {
    ConnectNamedPipe(pipe, nullptr);
    const std::vector<std::uint8_t> data(200000, 0x5A);
    // A write may take fewer bytes than offered, so the loop advances by the count reported. On
    // failure it stops and still closes the pipe, which lets the reader finish.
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
  // An exception must not leave the test here: destroying a thread that has not been joined ends
  // the whole process. The macro absorbs it, so that join is reached.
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
  // The path goes through "plain", which is a file, so the failure differs from that of a folder
  // that does not exist.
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
  // Two pieces must end up back to back in one file, 9, 8 and then 7, and the three bytes of the
  // earlier file must be gone.
  const std::span<const std::uint8_t> pieces[] = {head, tail};
  write_file_atomically(target, pieces);
  EXPECT_EQ(test::read_file(target), (Bytes{9, 8, 7}));
  // Writing no bytes is a valid request: it leaves an empty target, neither the old contents nor a
  // missing file.
  write_file_atomically(target, std::span<const std::uint8_t>());
  EXPECT_EQ(test::read_file(target), Bytes{});
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image1.bmp"});
}

TEST(WriteFileAtomically, ATargetThatCannotBeCreatedIsLeftAsItWas) {
  test::TempDir dir;
  // A folder already stands where the file should go. It has to survive, still empty, and the
  // error has to name it as the target.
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
  // A failed attempt may leave no trace: the folder is still there and empty, the plain file keeps
  // its bytes, and neither "gone" nor a temporary has appeared.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "image3.bmp"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "image3.bmp"));
  EXPECT_EQ(test::read_file(dir.file("plain")), (Bytes{4, 5}));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"image3.bmp", "plain"}));
}

#ifndef _WIN32
// Runs `action` in a child process whose files may not grow past `limit`
// bytes, and returns the message it failed with.
std::string message_with_file_size_limit(rlim_t limit, const std::function<void()>& action) {
  // The limit is set in a child because it applies to a whole process, and a lowered hard limit
  // cannot be raised again without privileges. The files lie in the same folder, so the parent can
  // examine the outcome.
  return test::in_child([&] {
    // By default this signal kills the process that exceeds the limit. With it ignored, the write
    // call fails instead, and that failure can come back as an Error with a message.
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
  // 1048576 bytes against a limit of 65536: the file can be started but not completed, which is
  // the case where a target written directly would be left damaged.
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

// Each kind of temporary: the unnamed files of Linux, and the short-named
// ones that file systems without them get (and every other system).
#ifdef _WIN32
constexpr bool kOnlyNamed = true;
#else
constexpr bool kOnlyNamed = false;
#endif

// The parameter is true for named temporaries. Tests in this fixture run once for each value, so
// an expectation about names has to allow for both.
class EachTemporary : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { use_unnamed_temporaries(!GetParam()); }
  // The switch outlives the test, so it is set back to unnamed; otherwise later tests in the same
  // process would run with whatever the last parameter chose.
  void TearDown() override { use_unnamed_temporaries(true); }
};

TEST_P(EachTemporary, TheTemporaryHasAShortNameOfItsOwnOrNone) {
  test::TempDir dir;
#ifdef _WIN32
  const bool named = true;
  const std::string name(120, 'n');  // within the 260 letters a whole path may have there
#else
  const bool named = GetParam();
  // 251 letters plus ".bmp" make 255. A temporary named by adding something to the target's name
  // would be too long to create, so its name has to be independent of the target's.
  const std::string name(255 - 4, 'n');  // as long as a name may be
#endif
  AtomicFile file(dir.file(name + ".bmp"));
  file.begin(3);
  file.append(Bytes{1, 2, 3});
  file.finish();
  // Listed after finish and before commit, the moment when the data is complete but the target
  // does not exist yet. This is where a named temporary must show and an unnamed one must not.
  const std::vector<std::string> during = names_in(dir.path());
  file.commit();
  if (!named) {
    EXPECT_TRUE(during.empty()) << "an unnamed temporary shows nowhere before it is complete";
  } else {
    ASSERT_EQ(during.size(), 1u);
    // ".ti-" and ".tmp" take 4 letters each, leaving 12 in between: 4 + 12 + 4 = 20.
    EXPECT_EQ(during[0].size(), 20u) << during[0];
    EXPECT_TRUE(during[0].starts_with(".ti-") && during[0].ends_with(".tmp")) << during[0];
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name + ".bmp"});
  EXPECT_EQ(test::read_file(dir.file(name + ".bmp")), (Bytes{1, 2, 3}));
}

TEST_P(EachTemporary, AFileNeverCommittedLeavesNothing) {
  test::TempDir dir;
  test::write_file(dir.file("kept.bmp"), Bytes{7});
  for (const bool replacing : {false, true}) {
    // The object lives for one pass of the loop, so its destructor runs after finish without a
    // commit. It has to discard the data both when the target is new and when it would replace
    // "kept.bmp".
    AtomicFile file(dir.file(replacing ? "kept.bmp" : "new.bmp"));
    file.begin();
    file.append(Bytes(100000, 1));
    file.finish();
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kept.bmp"});
  EXPECT_EQ(test::read_file(dir.file("kept.bmp")), Bytes{7});
}

#ifndef _WIN32
// The inode number tells a file kept in place from a new one put under the same name, even when
// their bytes are equal. The structure starts zeroed, so a failed stat yields 0.
ino_t inode_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

TEST_P(EachTemporary, ATargetAlreadyHoldingTheBytesIsLeftInPlaceWithANewTimeStamp) {
  test::TempDir dir;
  const std::string target = dir.file("t.bmp");
  const Bytes content(300000, 0x42);
  test::write_file(target, content);
  // Moving the time back a full hour makes the later comparison independent of how coarse the file
  // system's time stamps are.
  const auto old_time = std::filesystem::last_write_time(target) - std::chrono::hours(1);
  std::filesystem::last_write_time(target, old_time);
  const ino_t before = inode_of(target);
  write_file_atomically(target, content);
  EXPECT_EQ(inode_of(target), before) << "the same file, not a new one";
  EXPECT_GT(std::filesystem::last_write_time(target), old_time);
  EXPECT_EQ(test::read_file(target), content);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.bmp"});

  // Other bytes, however few, or another length: a new file.
  Bytes changed = content;
  // Only the last of 300000 bytes differs and the length is the same, so a comparison that stopped
  // early would wrongly keep the old file.
  changed[299999] = 0x43;
  write_file_atomically(target, changed);
  EXPECT_NE(inode_of(target), before);
  EXPECT_EQ(test::read_file(target), changed);
  // One byte shorter, and otherwise a prefix of the target: matching every byte written is not
  // enough, the lengths have to agree too.
  write_file_atomically(target, Bytes(changed.begin(), changed.end() - 1));
  EXPECT_EQ(test::read_file(target), Bytes(changed.begin(), changed.end() - 1));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.bmp"});
}

TEST_P(EachTemporary, ATargetRewrittenBetweenWritingAndCommittingIsReplaced) {
  // Two files of one run by the same name, written before either is put in
  // place: the later one is the one that stays, even when it matched the
  // target it found.
  test::TempDir dir;
  const std::string target = dir.file("t.bmp");
  const Bytes a(5000, 0xAA), b(5000, 0xBB);
  test::write_file(target, b);
  AtomicFile first(target), second(target);
  const std::span<const std::uint8_t> first_pieces[] = {a}, second_pieces[] = {b};
  first.write(first_pieces);
  // The target still holds b at this point, so the second file finds its own bytes already in
  // place. The first commit then makes that finding out of date.
  second.write(second_pieces);
  first.commit();
  EXPECT_EQ(test::read_file(target), a);
  // This commit cannot rely on the match found while writing. If it merely kept the target, a
  // would stay and the later file would be lost.
  second.commit();
  EXPECT_EQ(test::read_file(target), b);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.bmp"});
}

TEST_P(EachTemporary, AFolderMovedBeforeTheCommitGetsTheFile) {
  test::TempDir dir;
  // The Folder objects are made before their directories exist, so constructing one must not
  // require the directory to be there.
  const auto folder = std::make_shared<Folder>(dir.file("save"));
  std::filesystem::create_directory(dir.path() / "save");
  const auto inner = std::make_shared<Folder>(folder, "image1", dir.file("save/image1"));
  std::filesystem::create_directory(dir.path() / "save" / "image1");
  AtomicFile file(inner, "t.bmp", dir.file("save/image1/t.bmp"));
  file.begin(2);
  file.append(Bytes{4, 2});
  file.finish();
  // The old path is gone by the time of the commit. The file can arrive only if the commit works
  // from the folder itself and not from its path text, and the last check shows that "save" was
  // not created anew.
  std::filesystem::rename(dir.path() / "save", dir.path() / "moved");
  file.commit();
  EXPECT_EQ(test::read_file(dir.file("moved/image1/t.bmp")), (Bytes{4, 2}));
  EXPECT_EQ(names_in(dir.path() / "moved" / "image1"), std::vector<std::string>{"t.bmp"});
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"moved"});
}
#endif

// A file written in parts at their places, by several threads at once and
// in any order, over a target of the same size: left in place (where the
// system compares) only when the parts cover it once each and every byte is
// alike; the file holds the parts either way.
struct PartsCase {
  // One way of cutting the 600000 bytes into parts. Order in the list is the order in which the
  // threads are started, and "last" means last in that list, not last in the file.
  std::string name;
  std::vector<std::pair<std::size_t, std::size_t>> parts;  // offset, size
  bool one_byte_other = false;                             // in the last part
  // Checked only where inode numbers are available; the contents are checked everywhere.
  bool left_in_place;
};

void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.name; }

class FileInParts : public ::testing::TestWithParam<std::tuple<bool, PartsCase>> {
 protected:
  // The first element of the tuple is true for named temporaries, as in EachTemporary.
  void SetUp() override { use_unnamed_temporaries(!std::get<0>(GetParam())); }
  void TearDown() override { use_unnamed_temporaries(true); }
};

TEST_P(FileInParts, HoldsEveryPartAndKeepsAnAlikeTargetInPlace) {
  const PartsCase& c = std::get<1>(GetParam());
  test::TempDir dir;
  const std::string target = dir.file("t.bmp");
  Bytes content(600000);
  // Adding i / 7 keeps the pattern from repeating every 256 bytes: byte 0 is 0 while byte 256 is
  // 36, so a part placed 256 bytes off would show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 13 + i / 7);
  test::write_file(target, content);
#ifndef _WIN32
  const ino_t before = inode_of(target);
#endif

  // A model of the file in memory, built from the same parts. It grows to the furthest end of a
  // part, so it can be shorter than the size announced to begin.
  Bytes written;
  {
    AtomicFile file(target);
    file.begin(content.size());
    std::vector<std::thread> writers;
    for (std::size_t k = 0; k < c.parts.size(); ++k) {
      const auto [offset, size] = c.parts[k];
      Bytes part(content.begin() + static_cast<std::ptrdiff_t>(offset),
                 content.begin() + static_cast<std::ptrdiff_t>(offset + size));
      // Flips one bit in the middle of the last listed part. In "OneByteOther" that part is {0,
      // 300000}, so byte 150000 of the file changes.
      if (c.one_byte_other && k + 1 == c.parts.size()) part[size / 2] ^= 1;
      written.resize(std::max(written.size(), offset + size));
      // The model must be filled before the part is moved into its thread on the next line, since
      // the vector is unspecified afterwards.
      std::copy(part.begin(), part.end(), written.begin() + static_cast<std::ptrdiff_t>(offset));
      // The thread owns its part but only refers to the file, so the file has to outlive it.
      writers.emplace_back([&file, offset, part = std::move(part)] { file.write_at(offset, part); });
    }
    // All writers must be done before finish, which closes the writing phase; a part still under
    // way would be missing from the file.
    for (auto& w : writers) w.join();
    file.finish();
    file.commit();
  }
  EXPECT_EQ(test::read_file(target), written);
#ifndef _WIN32
  EXPECT_EQ(inode_of(target) == before, c.left_in_place);
#endif
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.bmp"});
}

// Five cases, each with and without names. "OneByteShort" covers 300000 + 299999 = 599999 bytes,
// so the result is a new, shorter file although 600000 were announced. In "OneOverTheOther" the
// sizes add up to 600001: byte 300000 is written twice, with the same value, and the target is
// replaced although the contents are equal.
INSTANTIATE_TEST_SUITE_P(
    Parts, FileInParts,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(PartsCase{"InOrder", {{0, 66}, {66, 299934}, {300000, 300000}}, false, true},
                          PartsCase{"LastFirst", {{300000, 300000}, {66, 299934}, {0, 66}}, false, true},
                          PartsCase{"OneByteOther", {{300000, 300000}, {0, 300000}}, true, false},
                          PartsCase{"OneByteShort", {{0, 300000}, {300000, 299999}}, false, false},
                          PartsCase{"OneOverTheOther", {{0, 300001}, {300000, 300000}}, false, false})),
    [](const auto& row) {
      return std::get<1>(row.param).name + (std::get<0>(row.param) ? "Named" : "Unnamed");
    });

#ifndef _WIN32
TEST(PartWritten, AWriteThatStopsPartWayIsAStreamWriteErrorAndLeavesNothing) {
  test::TempDir dir;
  const std::string target = dir.file("image1.bmp");
  const Bytes part(1 << 20, 0x22);
  EXPECT_EQ(message_with_file_size_limit(64 * 1024,
                                         [&] {
                                           AtomicFile file(target);
                                           // 2 MiB are announced and the part starts at 1048576,
                                           // already past the limit of 65536, so none of it can be
                                           // stored. The error then destroys the file object
                                           // uncommitted.
                                           file.begin(2 << 20);
                                           file.write_at(1 << 20, part);
                                         }),
            "Stream write error");
  EXPECT_TRUE(names_in(dir.path()).empty());
}
#endif

// The names below a folder, relative to it, "/" after a folder; nothing is
// opened.
std::vector<std::string> tree_of(const std::filesystem::path& root) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // The generic form uses "/" on every system, so the lists can be written one way. It is copied
    // byte by byte because a char8_t string does not convert to std::string.
    const std::u8string name = e.path().lexically_relative(root).generic_u8string();
    // is_directory follows links, so a link to a folder is excluded by name and listed without the
    // slash.
    names.push_back(std::string(name.begin(), name.end()) + (e.is_directory() && !e.is_symlink() ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool is_temporary(const std::string& name) {
  // Without a slash rfind returns npos, and adding 1 wraps to 0, so the whole name is taken. A
  // folder's trailing slash leaves an empty base, which is no temporary.
  const std::string base = name.substr(name.rfind('/') + 1);
  // Looser than the rule under test: ".ti-0123456789ag.tmp" passes although g is no hexadecimal
  // digit. Callers therefore also consult their list of kept names.
  return base.size() == 20 && base.starts_with(".ti-") && base.ends_with(".tmp");
}

TEST_P(EachTemporary, HoldingAFolderRemovesTheTemporariesNoWriterHolds) {
  test::TempDir dir;
  const std::string save = dir.make_folder("save");
  dir.make_folder("save/image1");
  dir.make_folder("save/image2");
  // A folder with the name of a temporary: it has to stay, and so does the file inside it.
  dir.make_folder("save/.ti-aaaaaaaaaaaa.tmp");
  // What runs killed while writing leave, in the folder and a folder in it.
  const std::vector<std::string> stale = {".ti-0123456789ab.tmp", ".ti-FFFFFFFF0000.tmp",
                                          "image1/.ti-00000000cafe.tmp"};
  // Names that only look like theirs, and one in a folder that is not held.
  std::vector<std::string> kept = {".ti-0123456789a.tmp",
                                   ".ti-0123456789abc.tmp",
                                   ".ti-0123456789ag.tmp",
                                   "ti-0123456789ab.tmp",
                                   "x.ti-0123456789ab.tmp",
                                   ".ti-0123456789ab.tmp.bak",
                                   ".ti-0123456789ab.bmp",
                                   ".ti-0123456789ab",
                                   ".ti-aaaaaaaaaaaa.tmp/.ti-0123456789ab.tmp",
                                   "image2/.ti-0123456789ab.tmp",
                                   "kept.bmp"};
  for (const std::string& name : stale) test::write_file(dir.file("save/" + name), Bytes(3000, 0x33));
  for (const std::string& name : kept) test::write_file(dir.file("save/" + name), Bytes{7});
  kept.insert(kept.end(), {".ti-aaaaaaaaaaaa.tmp/", "image1/", "image2/"});
#ifndef _WIN32
  // Not files: a link (to a file that stays too) and a pipe, which would
  // hang whoever opened it to read.
  ASSERT_EQ(symlink("kept.bmp", dir.file("save/.ti-bbbbbbbbbbbb.tmp").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("save/.ti-cccccccccccc.tmp").c_str(), 0600), 0);
  kept.insert(kept.end(), {".ti-bbbbbbbbbbbb.tmp", ".ti-cccccccccccc.tmp"});
#endif
  std::sort(kept.begin(), kept.end());

  // A live writer, whose temporary has a name where there are only named ones.
  AtomicFile live(dir.file("save/live.bmp"));
  // Finished but not committed, so the writer still owns its temporary while the folders are held
  // below.
  live.begin(4);
  live.append(Bytes{1, 2, 3, 4});
  live.finish();
  std::vector<std::string> before = tree_of(save);
  std::vector<std::string> expected = kept;
  // The live temporary's name is not known in advance. It is found as the one name of that shape
  // that is neither stale nor kept, and it has to survive the cleaning.
  for (const std::string& name : before)
    if (is_temporary(name) && std::find(stale.begin(), stale.end(), name) == stale.end() &&
        std::find(kept.begin(), kept.end(), name) == kept.end())
      expected.push_back(name);
  EXPECT_EQ(expected.size(), kept.size() + (GetParam() || kOnlyNamed ? 1 : 0))
      << "the live writer's temporary";
  std::sort(expected.begin(), expected.end());

  const auto folder = std::make_shared<Folder>(save);
  // Cleans only the folder itself: the leftover in image2 must stay, and the one in image1 goes
  // only when image1 is held in its turn.
  folder->hold();
  const auto image1 = std::make_shared<Folder>(folder, "image1", dir.file("save/image1"));
  image1->hold();
  EXPECT_EQ(tree_of(save), expected);

  live.commit();
  expected.push_back("live.bmp");
  // The commit turned the live temporary into "live.bmp", so its old name is dropped from the
  // list, while the look-alikes that were kept remain.
  std::erase_if(expected, [&](const std::string& name) {
    return is_temporary(name) && std::find(kept.begin(), kept.end(), name) == kept.end();
  });
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree_of(save), expected);
  EXPECT_EQ(test::read_file(dir.file("save/live.bmp")), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(test::read_file(dir.file("save/kept.bmp")), Bytes{7});
}

TEST_P(EachTemporary, CleaningBesideLiveWritersNeverTakesTheirTemporaries) {
  // Writers replacing files, so that every temporary has a name at some
  // moment, and folders taken hold of all the while beside them.
  test::TempDir dir;
  constexpr int kWriters = 3, kFiles = 12;
  const auto target = [&](int w, int i) {
    return dir.file(std::to_string(w) + "-" + std::to_string(i) + ".bmp");
  };
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kFiles; ++i) test::write_file(target(w, i), Bytes{0});
  test::write_file(dir.file(".ti-0123456789ab.tmp"), Bytes(100, 1));
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread cleaner([&] {
    while (!done) Folder(dir.str()).hold();
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kFiles; ++i) {
        try {
          // The fill value w * 12 + i is different for every file, from 0 to 2 * 12 + 11 = 35, so
          // contents that ended up under the wrong name would be noticed.
          write_file_atomically(target(w, i), Bytes(2000, static_cast<std::uint8_t>(w * kFiles + i)));
        } catch (const Error&) {
          // An exception leaving a thread would end the process, so failures are counted and
          // checked after the join.
          ++failures;
        }
      }
    });
  // The writers are joined before the flag is set, so the cleaner keeps going for as long as any
  // of them is at work.
  for (std::thread& t : writers) t.join();
  done = true;
  cleaner.join();
  EXPECT_EQ(failures, 0);
  // The cleaner may not have had a turn before the flag was set. Holding the folder once more
  // makes sure the stale temporary is gone before the names are compared.
  Folder(dir.str()).hold();
  std::vector<std::string> expected;
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kFiles; ++i) {
      expected.push_back(std::to_string(w) + "-" + std::to_string(i) + ".bmp");
      EXPECT_EQ(test::read_file(target(w, i)), Bytes(2000, static_cast<std::uint8_t>(w * kFiles + i)));
    }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree_of(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EachTemporary, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "Named" : "Unnamed"; });

#ifndef _WIN32
TEST(TemporaryLocks, AWriterInAnotherProcessKeepsItsTemporaryAndCommitsIt) {
  test::TempDir dir;
  test::write_file(dir.file("image1.bmp"), Bytes{'o', 'l', 'd'});
  test::write_file(dir.file(".ti-0123456789ab.tmp"), Bytes(10, 1));
  // Two pipes for a handshake: the child reports on "ready" that its temporary is complete, then
  // waits on "go" until the parent has cleaned the folder.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Both sides close the ends they do not use. Then a read returns end of file if the other
    // process dies, instead of waiting forever.
    close(ready[0]);
    close(go[1]);
    // An unnamed temporary would not appear in the parent's listing, and there would be nothing
    // for the cleaning to spare.
    use_unnamed_temporaries(false);
    try {
      AtomicFile file(dir.file("image1.bmp"));
      file.begin();
      file.append(Bytes(5000, 0x5A));
      file.finish();
      char c = 1;
      if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
      file.commit();
    } catch (...) {
      _exit(1);
    }
    // _exit runs no destructors or exit handlers, so the child's copy of the temporary folder
    // object and of the test framework do nothing on the way out.
    _exit(0);
  }
  close(ready[1]);
  close(go[0]);
  char c = 0;
  const bool writing = read(ready[0], &c, 1) == 1;
  const std::vector<std::string> during = names_in(dir.path());
  // The child is blocked between finish and commit, so the cleaning meets a temporary that belongs
  // to another living process beside one that belongs to nobody.
  Folder(dir.str()).hold();
  const std::vector<std::string> after = names_in(dir.path());
  c = 1;
  const bool told = write(go[1], &c, 1) == 1;
  close(ready[0]);
  close(go[1]);
  int status = 0;
  waitpid(child, &status, 0);
  // Asserted only now because a fatal assertion returns from the test: any earlier, the child
  // would be left waiting and unreaped.
  ASSERT_TRUE(writing && told);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  ASSERT_EQ(during.size(), 3u);
  EXPECT_TRUE(is_temporary(during[0]) && is_temporary(during[1]));
  // Both temporaries sort before "image1.bmp" but their order depends on the live one's name, so
  // it is picked out by not being the stale one.
  const std::string& live = during[0] == ".ti-0123456789ab.tmp" ? during[1] : during[0];
  EXPECT_EQ(after, (std::vector<std::string>{live, "image1.bmp"}));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image1.bmp"});
  EXPECT_EQ(test::read_file(dir.file("image1.bmp")), Bytes(5000, 0x5A));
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
  // Parents are not created along the way: with "gone" missing, the call reports false.
  EXPECT_FALSE(create_folder(dir.file("gone/image3")));
}

}  // namespace
}  // namespace ti
