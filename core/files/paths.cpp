/*
 * Converts between UTF-8 strings and the file system's own path type, and trims, joins, cuts and
 * matches path text. The folder scan brings these together: the folder is checked and converted,
 * each entry's name is turned back into UTF-8, and the names that match go to the caller's
 * callback as they are found. Nothing is kept between calls.
 */
#include "core/files/paths.h"

#include <system_error>

#include "core/messages.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace ti {

bool can_be_path(const std::string& utf8) {
#ifdef _WIN32
  if (!is_utf8(utf8)) return false;
#endif
  return utf8.find('\0') == std::string::npos;
}

std::filesystem::path fs_path(const std::string& utf8) {
  if (!can_be_path(utf8)) throw invalid_file_name(utf8);
  // A char8_t string makes the path constructor take the bytes as UTF-8; on Windows a plain
  // std::string would be read in the active code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string trim(const std::string& text) {
  // The casts below keep bytes of 128 and up, the parts of longer UTF-8 letters, from comparing as
  // negative where char is signed and being trimmed. Text of blanks alone ends with first equal to
  // last, which gives an empty string.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
  return text.substr(first, last - first);
}

std::string save_folder(const std::string& selected_folder, char separator) {
  return trim(selected_folder) + separator;
}

std::string bare_name(const std::string& path, char separator) {
  const std::size_t cut = path.rfind(separator);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool matches_bmp_pattern(const std::string& name) {
  static constexpr char kExtension[] = ".bmp";
  // sizeof counts the closing NUL, so n is 4, and a name of just ".bmp" matches.
  constexpr std::size_t n = sizeof kExtension - 1;
  if (name.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

namespace {

// Whether listing a folder failed only because there is no folder there, or
// no medium in its drive.
bool no_such_folder(const std::error_code& ec) {
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return true;
#ifdef _WIN32
  if (ec.category() == std::system_category()) {
    switch (ec.value()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_DIRECTORY:
      case ERROR_NOT_READY:
      case ERROR_INVALID_DRIVE:
      case ERROR_BAD_NETPATH:
      case ERROR_BAD_NET_NAME: return true;
      default: break;
    }
  }
#endif
  return false;
}

}  // namespace

void scan_bmp_entries(const std::string& folder, const std::function<void(const std::string& entry)>& add,
                      char separator) {
  std::error_code ec;
  std::filesystem::directory_iterator it(fs_path(folder), ec);
  if (ec && no_such_folder(ec)) return;
  // Both the opening and each increment report through ec instead of throwing, so ec is tested
  // before the iterator is used.
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = utf8_path(it->path().filename());
    if (matches_bmp_pattern(name)) add(std::string(folder).append(1, separator).append(name));
  }
  if (ec) throw cannot_read_folder(folder, system_reason(ec));
}

}  // namespace ti
