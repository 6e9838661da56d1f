/*
 * Builds the files that tests feed to the program and reads back what the program leaves. A
 * picture starts as BmpFile fields, its pixels packed by pack_rows or written as an RLE stream,
 * and BmpFile::bytes() turns them into a file: bmp::write_headers lays out the headers, then
 * single fields are overwritten so that bad values can be expressed too. load_message takes such
 * bytes through a TempDir and the loader, turning the outcome into text. The scope objects
 * (TempDir, TemporariesKind, AsNobody) change state that outlives a function call, such as the
 * current folder, and put it back in their destructors. RecordingView turns a job's calls into
 * lists of strings that a test can compare.
 */
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "core/bmp/bmp_format.h"
#include "core/bmp/image16.h"
#include "core/files/file_io.h"
#include "core/files/paths.h"
#include "core/jobs/mosaic.h"
#include "core/messages.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace ti::test {

// create_directory returns false for a folder that already exists, so the loop goes on to another
// name and never adopts a folder it did not make; other failures throw. The random part keeps
// processes apart, the atomic counter keeps objects of one process apart.
TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  // If the current folder cannot be read, this stays empty and the destructor leaves the current
  // folder alone.
  previous_current_ = std::filesystem::current_path(ec);
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("ti-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    if (std::filesystem::create_directory(path_)) break;
  }
#ifdef _WIN32
  // The system may name the temporary folder by its short name; folder
  // trees and file names give the long one.
  if (const DWORD n = GetLongPathNameW(path_.c_str(), nullptr, 0); n > 0) {
    std::wstring long_name(n, L'\0');
    // The first call counted the terminating null in n; on success this one returns the length
    // without it, so written < n. Any other result keeps the path as it was. The resize drops the
    // null, which would otherwise become part of the path.
    const DWORD written = GetLongPathNameW(path_.c_str(), long_name.data(), n);
    if (written > 0 && written < n) {
      long_name.resize(written);
      path_ = long_name;
    }
  }
#endif
}

// The error_code overloads keep a failed clean-up from throwing out of a destructor. The order
// matters: the current folder is left first, then removed.
TempDir::~TempDir() {
  std::error_code ec;
  // A folder cannot go while it is current (on Windows).
  if (!previous_current_.empty()) std::filesystem::current_path(previous_current_, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::str() const { return utf8_path(path_); }

// The loop starts where the name begins, so the folder part is left untouched. On Windows
// "a/b.bmp" becomes "a\b.bmp" below the folder.
std::string TempDir::file(const std::string& name) const {
  std::string path = str() + kPathSeparator + name;
  for (std::size_t i = path.size() - name.size(); i < path.size(); ++i)
    if (path[i] == '/') path[i] = kPathSeparator;
  return path;
}

// Folders that already exist are no error here, so calls may share parents; a real failure throws.
std::string TempDir::make_folder(const std::string& name) const {
  const std::string folder = file(name);
  std::filesystem::create_directories(fs_path(folder));
  return folder;
}

#ifdef _WIN32
// Windows has one reason for both a missing folder and a file in a folder's place, so these two
// cases share a text, unlike on other systems.
std::string reason(Reason which) {
  switch (which) {
    case Reason::MissingFile: return windows_reason(ERROR_FILE_NOT_FOUND);
    case Reason::MissingFolder:
    case Reason::ThroughAFile: return windows_reason(ERROR_PATH_NOT_FOUND);
    case Reason::FolderAsFile: return windows_reason(ERROR_ACCESS_DENIED);
  }
  return {};
}

std::string out_of_memory_message() {
  return "System Error.  Code: 8.\n" + windows_reason(ERROR_NOT_ENOUGH_MEMORY);
}

const char kNewline[] = "\r\n";
#else
std::string reason(Reason which) {
  switch (which) {
    case Reason::MissingFile:
    case Reason::MissingFolder: return "No such file or directory";
    case Reason::FolderAsFile: return "Is a directory";
    case Reason::ThroughAFile: return "Not a directory";
  }
  return {};
}

// 12 is ENOMEM on Linux, where the Windows text has 8, ERROR_NOT_ENOUGH_MEMORY.
std::string out_of_memory_message() { return "System Error.  Code: 12.\nCannot allocate memory"; }

const char kNewline[] = "\n";
#endif

// Binary mode and istreambuf_iterator keep every byte, line endings and white space included. An
// empty file gives empty Bytes; one that cannot be opened throws.
Bytes read_file(const std::string& path) {
  std::ifstream in(fs_path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The file grows in order: headers, colour table, any gap, pixels. With a 40-byte header, masks
// and two palette entries, the table starts at 14 + 40 + 12 = 66 and the pixels at 66 + 2 * 4 =
// 74. Masks count here only for that header size; a longer header holds them inside its own size.
Bytes BmpFile::bytes() const {
  const bool core = header_size == bmp::kCoreHeaderSize;
  const std::size_t entry_size = core ? bmp::kCoreEntrySize : bmp::kInfoEntrySize;
  const bool masks_after_header = header_size == bmp::kInfoHeaderSize && masks.has_value();
  const std::size_t table_at =
      bmp::kFileHeaderSize + header_size + (masks_after_header ? bmp::kMasksSize : 0);
  const std::size_t natural_offset = table_at + palette.size() * entry_size;

  bmp::Headers headers;
  headers.kind = core ? HeaderKind::Core : HeaderKind::Info;
  headers.width = width;
  headers.height = height;
  headers.bit_count = bit_count;
  headers.compression = static_cast<Compression>(compression);
  headers.x_pixels_per_metre = x_ppm;
  headers.y_pixels_per_metre = y_ppm;
  headers.colours_used = colours_used.value_or(static_cast<std::uint32_t>(palette.size()));
  headers.colours_important = colours_important;
  // The three masks after a 40-byte header are red, green and blue; the alpha mask is written only
  // into a longer header.
  if (masks_after_header) headers.masks = std::array{(*masks)[0], (*masks)[1], (*masks)[2]};
  headers.table_bytes = palette.size() * entry_size;
  headers.pixel_bytes = pixels.size();
  Bytes out;
  bmp::write_headers(out, headers);

  // What the writer does not write, for bad input, by hand over its bytes.
  out[bmp::at::kSignature] = static_cast<std::uint8_t>(signature[0]);
  out[bmp::at::kSignature + 1] = static_cast<std::uint8_t>(signature[1]);
  store32(out.data() + bmp::at::kPixelOffset,
          pixel_offset.value_or(static_cast<std::uint32_t>(natural_offset)));
  if (core) {
    store16(out.data() + bmp::kFileHeaderSize + 8, planes);  // after the size, width and height
  } else {
    store16(out.data() + bmp::at::kPlanes, planes);
    store32(out.data() + bmp::at::kImageSize, image_size);  // written as given
    if (header_size != bmp::kInfoHeaderSize) {
      // Any other size: the 40-byte fields, the masks at 54 for a longer
      // header, cut or padded to the size.
      store32(out.data() + bmp::at::kHeaderSize, header_size);
      // For a 108-byte header the four masks take bytes 54 to 69, and the resize pads with zeros
      // up to 14 + 108 = 122. For a 20-byte one it cuts to 34. The minimum of 4 keeps the size
      // field itself, even when it says 0.
      if (header_size > bmp::kInfoHeaderSize && masks)
        for (const auto m : *masks) put32(out, m);
      out.resize(bmp::kFileHeaderSize + std::max<std::size_t>(header_size, 4), 0);
    }
  }
  for (const auto& e : palette) {
    out.push_back(e.blue);
    out.push_back(e.green);
    out.push_back(e.red);
    if (!core) out.push_back(e.reserved);
  }
  // An offset past the table gets a gap of zeros, so the pixels really lie there. A smaller one
  // changes nothing but the header field, which then points into the headers or the table.
  if (pixel_offset && *pixel_offset > out.size()) out.resize(*pixel_offset, 0);
  out.insert(out.end(), pixels.begin(), pixels.end());
  // Last, because the default is the final length, known only once the pixels are in.
  store32(out.data() + bmp::at::kFileSize, file_size.value_or(static_cast<std::uint32_t>(out.size())));
  return out;
}

// Needs a width and height of 0 or more, and a bit count of 1, 2, 4 or whole bytes up to 32. The
// stride rounds up to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
// bytes, of which the last 3 stay zero.
Bytes pack_rows(std::int32_t width, std::int32_t height, int bit_count,
                const std::function<std::uint32_t(std::int32_t, std::int32_t)>& value) {
  const std::size_t stride =
      ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bit_count) + 31) / 32) * 4;
  Bytes out(stride * static_cast<std::size_t>(height), 0);
  for (std::int32_t row = 0; row < height; ++row) {
    std::uint8_t* line = out.data() + stride * static_cast<std::size_t>(row);
    const std::int32_t y = height - 1 - row;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t v = value(x, y);
      const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bit_count);
      if (bit_count < 8) {
        // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
        // The mask below keeps a value that is too large from spilling into its neighbour.
        const int shift = 8 - bit_count - static_cast<int>(bit % 8);
        line[bit / 8] |= static_cast<std::uint8_t>((v & ((1u << bit_count) - 1)) << shift);
      } else {
        // Lowest byte first, so a 24-bit value 0xRRGGBB is stored as blue, green, red.
        for (int b = 0; b < bit_count / 8; ++b)
          line[bit / 8 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (8 * b));
      }
    }
  }
  return out;
}

// Only the program's Error becomes text; any other exception passes through to the test. The
// folder and its file are gone by the time the message is returned.
std::string load_message(const Bytes& file) {
  TempDir dir;
  write_file(dir.file("t.bmp"), file);
  Bitmap b;
  try {
    load_bitmap(dir.file("t.bmp"), b);
  } catch (const Error& e) {
    return std::string(e.what()) + (b.empty() ? "" : " (and the bitmap kept a picture)");
  }
  return "(loaded)";
}

void PrintTo(const RleCase& c, std::ostream* os) { *os << c.name; }

// The palette stays empty, so a caller that wants a colour table adds it before calling bytes().
BmpFile picture(std::int32_t width, std::int32_t height, int bit_count,
                const std::function<std::uint32_t(std::int32_t, std::int32_t)>& value) {
  BmpFile f;
  f.width = width;
  f.height = height;
  f.bit_count = static_cast<std::uint16_t>(bit_count);
  f.pixels = pack_rows(width, height, bit_count, value);
  return f;
}

// Works on its own copy, so the caller's bytes stay as they were. at() throws if the field reaches
// past the end. The value 0x1234 with size 2 writes 34 12.
Bytes with_field(Bytes file, std::size_t offset, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    file.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
  return file;
}

Bytes rle_bomb(std::int32_t width, std::int32_t height) {
  BmpFile f;
  f.width = width;
  f.height = height;
  f.bit_count = 8;
  f.compression = 1;
  f.palette = grey_palette(2);
  // The stream is the end-of-bitmap escape alone: well formed, yet it describes no pixel, so the
  // claimed size rests on the header fields only.
  f.pixels = {0, 1};
  return f.bytes();
}

// Compression 1 is RLE8 and 2 is RLE4. The palette has 256 or 16 entries, so no index the stream
// can hold falls outside it.
Bytes rle_file(const RleCase& c) {
  BmpFile f;
  f.width = c.width;
  f.height = c.height;
  f.bit_count = static_cast<std::uint16_t>(c.bits);
  f.compression = c.bits == 8 ? 1 : 2;
  f.palette = grey_palette(1 << c.bits);
  f.pixels = c.stream;
  return f.bytes();
}

// Starts at the highest row from the bottom, which is the top one. Any depth but 8 is read as 4
// bits, high half first: the byte 0x3A gives 3, then 10.
std::vector<std::uint32_t> palette_indices(const Bitmap& b) {
  std::vector<std::uint32_t> out;
  for (int y = b.height() - 1; y >= 0; --y) {
    const std::uint8_t* row = b.row_from_bottom(y);
    for (int x = 0; x < b.width(); ++x)
      out.push_back(b.bit_count() == 8 ? row[x] : (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F));
  }
  return out;
}

// Two entries give 0 and 255, sixteen give steps of 17, and 256 give i itself. A single entry is
// black, which avoids dividing by n - 1 = 0.
std::vector<ColourEntry> grey_palette(int n) {
  std::vector<ColourEntry> table;
  for (int i = 0; i < n; ++i) {
    const auto g = static_cast<std::uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
    table.push_back({g, g, g, 0});
  }
  return table;
}

// Each limit must be at least 1, since it is used as a divisor. Every draw advances the generator,
// so adding, removing or reordering one changes the files that a seed gives. Five of the eight
// choices are encoded runs; the end-of-bitmap escape is never chosen as an operation.
BmpFile random_rle_file(Lcg& random, int bits, const RandomRleLimits& limits) {
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  BmpFile f;
  f.width = 1 + below(limits.max_width);
  f.height = 1 + below(limits.max_height);
  Bytes& stream = f.pixels;
  const int ops = 1 + below(limits.max_ops);
  for (int k = 0; k < ops; ++k) {
    switch (random() % 8) {
      case 0: stream.insert(stream.end(), {0, 0}); break;  // end of line
      case 1:
        stream.insert(stream.end(), {0, 2, static_cast<std::uint8_t>(below(limits.max_dx)),
                                     static_cast<std::uint8_t>(below(limits.max_dy))});
        break;
      case 2: {  // an absolute run, perhaps cut short at the end
        // Counts start at 3 because 0, 1 and 2 after a zero byte are the escapes for end of line,
        // end of bitmap and delta. max_absolute may be at most 253, or the count no longer fits
        // its byte.
        const auto n = static_cast<std::uint8_t>(3 + below(limits.max_absolute));
        stream.insert(stream.end(), {0, n});
        const int bytes = bits == 8 ? n : (n + 1) / 2;
        // Absolute runs are padded to an even number of bytes: 5 pixels at 4 bits take 3 bytes, so
        // 4 are written. The padding is random as well, and a decoder has to skip it.
        for (int b = 0; b < bytes + bytes % 2; ++b) stream.push_back(static_cast<std::uint8_t>(random()));
        break;
      }
      default:
        // At least 1, because a zero here would begin an escape instead of a run.
        stream.push_back(static_cast<std::uint8_t>(1 + below(limits.max_encoded)));
        stream.push_back(static_cast<std::uint8_t>(random()));
    }
  }
  if (random() % 3 == 0) stream.resize(random() % (stream.size() + 1));  // ends anywhere
  f.bit_count = static_cast<std::uint16_t>(bits);
  f.compression = bits == 8 ? 1 : 2;
  f.palette = grey_palette(1 << bits);
  return f;
}

// The underscore is escaped too, as "_5F", which keeps an escape from looking like plain text. The
// unsigned byte makes the shift give 0 to 15 for bytes above 0x7F as well.
std::string param_name(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
      name += c;
    } else {
      name += '_';
      name += kHex[byte >> 4];
      name += kHex[byte & 0xF];
    }
  }
  return name;
}

std::string param_name(std::int64_t number) {
  // The magnitude as unsigned, so that the most negative number has one too.
  const std::uint64_t magnitude =
      number < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
  return (number < 0 ? "Minus" : "") + std::to_string(magnitude);
}

// The setter hands back the choice it replaces, and the destructor restores that one. Nested
// objects must therefore end in reverse order, as scopes do.
TemporariesKind::TemporariesKind(bool named) : unnamed_before_(use_unnamed_temporaries(!named)) {}
TemporariesKind::~TemporariesKind() { use_unnamed_temporaries(unnamed_before_); }

// X = 2, Z = 1 gives index 66, the digits 12345666 and the name "BC6142t.bmp". The index must not
// be negative, as stoll would stop at the minus sign and read 123456 alone. X outside 0 to 63
// gives the name of a tile in another row: (66, 0) is (2, 1) again.
std::string tile_name(std::int32_t X, std::int32_t Z, char ignored) {
  const long long index = static_cast<long long>(Z) * 64 + X;
  const long long code = std::stoll("123456" + std::to_string(index));
  char name[40];
  std::snprintf(name, sizeof name, "%llX%c.bmp", code, ignored);
  return name;
}

Bytes solid_tile(std::int32_t width, std::int32_t height, std::uint8_t red, std::uint8_t green,
                 std::uint8_t blue) {
  BmpFile f;
  f.width = width;
  f.height = height;
  const std::uint32_t colour =
      blue | static_cast<std::uint32_t>(green) << 8 | static_cast<std::uint32_t>(red) << 16;
  f.pixels = pack_rows(width, height, 24, [colour](int, int) { return colour; });
  // Set by hand because bytes() writes image_size as given, and its default is 0.
  f.image_size = static_cast<std::uint32_t>(f.pixels.size());
  return f.bytes();
}

Bytes solid_tile(std::int32_t width, std::int32_t height, std::uint32_t rgb) {
  return solid_tile(width, height, static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb));
}

// 30 bytes hold the 14-byte file header and 16 bytes of the 40-byte one. kTruncatedTileCause names
// these numbers, so the two must change together.
Bytes truncated_tile() {
  Bytes b = solid_tile(4, 4, 9, 9, 9);
  b.resize(30);
  return b;
}

namespace {

// Where pixel (x, y) of a quadrant image lies in its file.
std::size_t quadrant_pixel_at(std::int32_t x, std::int32_t y) {
  const std::size_t stride = bmp::row_stride(kImageSide, 16);
  return Image16::kHeaderSize + static_cast<std::size_t>(kImageSide - 1 - y) * stride +
         static_cast<std::size_t>(x) * 2;
}

}  // namespace

// The check covers the end of the file only. An x past the row's end would land in a neighbouring
// row, so x and y must be below kImageSide and not negative.
std::uint16_t quadrant_image_pixel(const Bytes& file, std::int32_t x, std::int32_t y) {
  const std::size_t at = quadrant_pixel_at(x, y);
  if (at + 2 > file.size())
    throw std::runtime_error("no pixel there in a file of " + std::to_string(file.size()) + " bytes");
  return load16(file.data() + at);
}

// Reads just the two bytes, lower one first, without loading the image. A failed open or seek
// leaves the stream failed, so the single check after the read covers all three steps.
std::uint16_t quadrant_image_pixel(const std::string& path, std::int32_t x, std::int32_t y) {
  std::ifstream in(fs_path(path), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(quadrant_pixel_at(x, y)));
  char two[2] = {0, 0};
  in.read(two, 2);
  if (!in) throw std::runtime_error("cannot read a pixel of " + path);
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(two[0]) | static_cast<std::uint8_t>(two[1])
                                                                            << 8);
}

std::vector<std::pair<std::string, Bytes>> snapshot(const std::filesystem::path& root) {
  std::vector<std::pair<std::string, Bytes>> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::u8string generic = std::filesystem::relative(e.path(), root).generic_u8string();
    const std::string rel(generic.begin(), generic.end());
    if (e.is_directory())
      out.emplace_back(rel + "/", Bytes{});
    else if (e.is_regular_file())
      out.emplace_back(rel, read_file(utf8_path(e.path())));
    else
      out.emplace_back(rel + " (no file)", Bytes{});  // a FIFO or a device: never opened
  }
  // Directory iteration has no fixed order, so without the sort two snapshots of the same tree
  // could differ.
  std::sort(out.begin(), out.end());
  return out;
}

#ifndef _WIN32
std::string in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "(pipe failed)";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const std::string out = body();
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, which
    // would otherwise run or print twice.
    if (write(fds[1], out.data(), out.size()) < 0) _exit(2);
    _exit(0);
  }
  // The parent's copy of the writing end must go, or read would never see the end of the pipe.
  // Reading comes before waitpid because a child with more output than the pipe holds would block
  // until someone reads it.
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // The note shows the raw wait status, not the exit code: on Linux an exit with 2 appears as 512,
  // a kill by signal 9 as 9.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "(child ended with status " + std::to_string(status) + ")";
  return out;
}
#endif

#ifndef _WIN32
AsNobody::AsNobody() {
  if (geteuid() != 0) return;  // permissions already apply
  setfsgid(kNobody);
  setfsuid(kNobody);
  changed_ = true;
}

// Must run on the thread that constructed the object, since the file system identity belongs to a
// thread. Without the flag, a test not started as root would ask for root's identity here.
AsNobody::~AsNobody() {
  if (!changed_) return;
  setfsuid(0);
  setfsgid(0);
}
#endif

// Adds to the ticks already there and clears none.
void tick(JobRequest& request, std::initializer_list<int> quadrants) {
  for (const int q : quadrants) request.ticked[static_cast<std::size_t>(q)] = true;
}

// The caption is kept as well as recorded, so that repaint_status can tell which text was on show
// when the repaint came.
void RecordingView::set_status(const std::string& caption) {
  status = caption;
  calls.push_back("status " + caption);
}

void RecordingView::repaint_status() { calls.push_back("repaint " + status); }

// The bar moves along with the log, since progress_max() answers from it.
void RecordingView::set_progress_max(int value) {
  bar.set_maximum(value);
  calls.push_back("max " + std::to_string(value));
}

void RecordingView::step_progress() {
  bar.step_it();
  calls.push_back("step");
}

// Recorded before the callback runs, so on_message already finds this message in calls.
void RecordingView::show_message(const std::string& text) {
  calls.push_back("message " + text);
  if (on_message) on_message();
}

void RecordingView::report(const JobEvent& event) {
  // current_user_message works on the exception being handled, so the stored error is thrown again
  // to have one. The pointer must not be null, which is why only the two kinds of event that carry
  // an error use this.
  const auto message = [](const std::exception_ptr& error) -> std::string {
    try {
      std::rethrow_exception(error);
    } catch (...) {
      return current_user_message();
    }
  };
  using Kind = JobEvent::Kind;
  switch (event.kind) {
    case Kind::EntryBegun: events.push_back("begun " + std::to_string(event.entry)); break;
    case Kind::EntryFailed:
      events.push_back("failed " + std::to_string(event.entry) + ": " + message(event.error));
      break;
    case Kind::ImageBegun:
      events.push_back("image " + std::to_string(event.quadrant) + " of " + std::to_string(event.images) +
                       ": " + event.path);
      break;
    case Kind::ImageWritten:
      events.push_back("written " + std::to_string(event.quadrant) + ": " + event.path);
      break;
    case Kind::Done: events.push_back("done"); break;
    case Kind::Stopped: events.push_back("stopped: " + message(event.error)); break;
  }
}

}  // namespace ti::test
