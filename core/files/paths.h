#pragma once
// Paths are UTF-8 text as the file list holds them; these helpers carry the
// platform's separator and the conversions to the file system's own form.
#include <filesystem>
#include <functional>
#include <string>

namespace ti {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Whether the text can name a file at all: it holds no NUL byte, and on
// Windows it is UTF-8 (anything else would name some other file, or none).
bool can_be_path(const std::string& utf8);
// The file system's form of the path; throws invalid_file_name() for a text
// that cannot be one.
std::filesystem::path fs_path(const std::string& utf8);
std::string utf8_path(const std::filesystem::path& path);

// Removes every character of code 32 or less from both ends.
std::string trim(const std::string& text);

// The save folder of every batch run: the selected folder, trimmed, with the
// separator appended (a root therefore ends in two separators).
std::string save_folder(const std::string& selected_folder, char separator = kPathSeparator);

// Everything after the last separator, or the whole text when it holds none.
std::string bare_name(const std::string& path, char separator = kPathSeparator);

// Appends, through `add`, folder + separator + name for every entry of the
// folder whose name matches "*.bmp" without regard to case, entries of every
// kind, in the order the file system delivers them. A folder that is not
// there adds nothing; one that cannot be read, or whose listing breaks off,
// throws cannot_read_folder() with the system's reason, after adding what
// it listed.
void scan_bmp_entries(const std::string& folder, const std::function<void(const std::string& entry)>& add,
                      char separator = kPathSeparator);

bool matches_bmp_pattern(const std::string& name);

}  // namespace ti
