#pragma once
// What the core tests and the window's tests share: temporary folders, BMP
// files built from bytes, tile names, the pixels of a written quadrant image,
// and a recording stand-in for the window. The window's tests add their
// Qt-only helpers on top (tests/ui/ui_test_support.h).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job.h"
#include "core/jobs/progress.h"
#include "reference/bitmap.h"

// Built with a sanitizer, whose shadow memory and quarantine change what a
// process holds: limits on the address space and peak-memory comparisons do
// not apply there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TI_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TI_UNDER_SANITIZER 1
#endif
#endif

namespace ti::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed afterwards;
// the process's current folder is put back as it was first, so that a test
// may make the folder current.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as the file list would hold it, with no final separator.
  std::string str() const;
  // folder + separator + name, where a "/" in the name stands for the separator
  std::string file(const std::string& name) const;
  // Makes the folder file(name), with its parents; returns its path.
  std::string make_folder(const std::string& name) const;

 private:
  std::filesystem::path previous_current_;
  std::filesystem::path path_;
};

// The system's reason, as the messages give it, for each failure the tests provoke.
enum class Reason {
  MissingFile,    // no such file in a folder that exists
  MissingFolder,  // a folder on the way does not exist
  FolderAsFile,   // a folder opened or created as a file
  ThroughAFile,   // a file where the path needs a folder
};
std::string reason(Reason which);
// "System Error.  Code: ..." for a picture too large for memory.
std::string out_of_memory_message();
// The line ending of text a program writes to a file or a pipe.
extern const char kNewline[];

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

// One BMP file, field by field. Unset sizes and offsets are worked out.
struct BmpFile {
  std::uint32_t header_size = 40;  // 12, 40, 108, 124, or anything for bad input
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 1;
  std::uint16_t bit_count = 24;
  std::uint32_t compression = 0;
  std::uint32_t image_size = 0;  // written as given
  std::int32_t x_ppm = 2835;
  std::int32_t y_ppm = 2835;
  std::optional<std::uint32_t> colours_used;  // default: the palette's size (0 for core)
  std::uint32_t colours_important = 0;
  // Masks: inside the header for 108/124, after it for 40 with bit fields.
  std::optional<std::array<std::uint32_t, 4>> masks;  // red, green, blue, alpha
  std::vector<ColourEntry> palette;                   // 3 bytes an entry for core
  Bytes pixels;                                       // rows as stored, or the RLE stream
  std::optional<std::uint32_t> pixel_offset;          // default: right after the table
  std::optional<std::uint32_t> file_size;             // default: the real size
  char signature[2] = {'B', 'M'};

  Bytes bytes() const;
};

// Pixel rows as a BMP stores them, bottom row first, each padded to 4 bytes.
// `value(x, y)` gives the pixel at column x of row y counted from the top.
Bytes pack_rows(std::int32_t width, std::int32_t height, int bit_count,
                const std::function<std::uint32_t(std::int32_t x, std::int32_t y)>& value);

// A picture of width x height pixels at `bit_count` bits, `value(x, y)` as
// pack_rows takes it; header, palette and the rest as BmpFile has them.
BmpFile picture(std::int32_t width, std::int32_t height, int bit_count,
                const std::function<std::uint32_t(std::int32_t x, std::int32_t y)>& value);

// `file` with its little-endian field of `size` bytes at `offset` set to `value`.
Bytes with_field(Bytes file, std::size_t offset, std::uint32_t value, int size = 4);

// A few bytes claiming an 8-bit RLE picture of width x height pixels, far
// larger than their stream could describe.
Bytes rle_bomb(std::int32_t width, std::int32_t height);

// The message loading `file` from disk fails with, or "(loaded)"; a failed
// load that leaves the bitmap holding a picture says so after the message.
std::string load_message(const Bytes& file);

// An RLE stream for a picture, and the palette indices it must decode to.
struct RleCase {
  std::string name;
  int bits;  // 4 or 8
  std::int32_t width, height;
  Bytes stream;
  std::vector<std::uint32_t> indices;  // row by row from the top
};
void PrintTo(const RleCase& c, std::ostream* os);
// The case's stream as a whole file with a grey palette.
Bytes rle_file(const RleCase& c);
// The palette indices of a decoded 4- or 8-bit picture, row by row from the top.
std::vector<std::uint32_t> palette_indices(const Bitmap& b);

// A grey palette of n entries, entry i = (i * 255 / (n - 1)) on all three.
std::vector<ColourEntry> grey_palette(int n);

// A random RLE8 (bits 8) or RLE4 file with a grey palette, for tests that
// try many streams: a picture of 1 to max_width x 1 to max_height pixels and
// 1 to max_ops random ends of line, deltas of up to max_dx - 1 by
// max_dy - 1, absolute runs of 3 to max_absolute + 2 pixels and encoded runs
// of 1 to max_encoded pixels, the stream cut anywhere one time in three.
// `random` is a seeded generator, so the same seed gives the same files.
struct RandomRleLimits {
  int max_width, max_height, max_ops;
  int max_dx, max_dy, max_absolute, max_encoded;
};
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : seed_(seed) {}
  unsigned operator()() {
    seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(seed_ >> 33);
  }

 private:
  std::uint64_t seed_;
};
BmpFile random_rle_file(Lcg& random, int bits, const RandomRleLimits& limits);

// Parameterised cases are named from their values (a name generator, the
// fourth argument of INSTANTIATE_TEST_SUITE_P), so that a name is the same
// in every build and the full name from a log runs with ctest -R. A text as
// such a name: letters and digits as they are, any other byte as "_" and its
// two hexadecimal digits ("a.b" is "a_2Eb"), so that no two texts give one
// name; a number as its digits, "Minus" before a negative one.
std::string param_name(std::string_view text);
std::string param_name(std::int64_t number);

// A tile file name that reads as (X, Z): the tile code written in
// hexadecimal, one ignored character, ".bmp".
std::string tile_name(std::int32_t X, std::int32_t Z, char ignored = 't');

// A 24-bit tile of one colour.
Bytes solid_tile(std::int32_t width, std::int32_t height, std::uint8_t red, std::uint8_t green,
                 std::uint8_t blue);
// The same, the colour as 0xRRGGBB.
Bytes solid_tile(std::int32_t width, std::int32_t height, std::uint32_t rgb);
// A small tile cut off inside its headers, and the cause the command line
// gives for it.
Bytes truncated_tile();
inline constexpr char kTruncatedTileCause[] = "the file is 30 bytes, and its 40-byte header needs 54";

// Pixel (x, y) of a quadrant image as written, y from the top: from its
// bytes, or read from its file.
std::uint16_t quadrant_image_pixel(const Bytes& file, std::int32_t x, std::int32_t y);
std::uint16_t quadrant_image_pixel(const std::string& path, std::int32_t x, std::int32_t y);

// Files and folders below `root` with their bytes, for comparing before and
// after; names relative to `root` with "/" between folders, "/" after a folder,
// " (no file)" after a FIFO, a socket or a device, which are not opened.
std::vector<std::pair<std::string, Bytes>> snapshot(const std::filesystem::path& root);

#ifndef _WIN32
// Runs `body` in a child process (for limits and roots that must not touch
// the test itself) and returns what it returned, or a note of how the
// child ended when it did not finish.
std::string in_child(const std::function<std::string()>& body);
#endif

#ifndef _WIN32
// While it lives, this thread reaches files as nobody does (uid and gid
// 65534, which own nothing the tests make), so that a folder's permission
// bits stop it even when the tests run as root: a root thread's file system
// identity changes alone, and with it the rights to pass over permissions.
class AsNobody {
 public:
  AsNobody();
  ~AsNobody();
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;

 private:
  bool changed_ = false;
};
inline constexpr unsigned kNobody = 65534;
#endif

// The quadrants of a request, ticked one by one: tick(request, {2, 3}).
void tick(JobRequest& request, std::initializer_list<int> quadrants);

// Named temporaries, or unnamed ones where the system has them
// (use_unnamed_temporaries), for as long as this lives, in the test and in
// the children it forks; then the choice before.
class TemporariesKind {
 public:
  explicit TemporariesKind(bool named);
  ~TemporariesKind();
  TemporariesKind(const TemporariesKind&) = delete;
  TemporariesKind& operator=(const TemporariesKind&) = delete;

 private:
  bool unnamed_before_;
};

// A job's view as a script of what the job shows and tells.
class RecordingView : public JobView {
 public:
  ProgressModel bar;  // as the window's bar starts
  std::string status = "Avancement";
  std::vector<std::string> calls;  // e.g. "status Avancement", "max 3", "step", "message ..."
  // The events, e.g. "begun 0", "failed 1: Stream read error", "image 2 of 3: PATH",
  // "written 2: PATH", "done", "stopped: Stream read error".
  std::vector<std::string> events;
  // Called at each show_message, e.g. to look at the disk while the box is open.
  std::function<void()> on_message;

  void set_status(const std::string& caption) override;
  void repaint_status() override;
  void set_progress_max(int value) override;
  int progress_max() const override { return bar.maximum(); }
  void step_progress() override;
  void show_message(const std::string& text) override;
  void report(const JobEvent& event) override;
};

}  // namespace ti::test
