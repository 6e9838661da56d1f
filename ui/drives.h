#pragma once
// Drives and the process's current folder, as the drive selectors and the
// folder trees see them. On Windows a drive is a drive letter, held as its
// root ("C:\"); elsewhere a drive is a mounted file system, held as its mount
// point ("/", "/home"), with the kernel's pseudo file systems left out.
#include <string>
#include <string_view>
#include <vector>

namespace ti {

// The machine's drives, sorted, the root file system always among them.
std::vector<std::string> system_drives();

// File system types that hold no user files: proc, sysfs, cgroup, tmpfs...
bool is_pseudo_file_system(std::string_view type);

// Whether `folder` is `drive` or lies below it, by the text of both.
bool lies_on(const std::string& folder, const std::string& drive);
// The drive `folder` lies on: the deepest of `drives` that holds it, or, when
// none does, the root of the folder's own path.
std::string drive_of(const std::string& folder, const std::vector<std::string>& drives);
// Drive letters compare without regard to case; mount points exactly.
bool same_drive(const std::string& a, const std::string& b);

// The process's current folder, empty when the system cannot tell it.
std::string current_folder();
// Makes `folder` the process's current folder; throws "I/O error N" with
// the system's error number when it cannot be opened.
void change_current_folder(const std::string& folder);
// The folder the system names as current on `drive`: the process's current
// folder when it lies on that drive, otherwise the one the system keeps for
// the drive (Windows keeps one per drive letter), otherwise its root.
std::string current_folder_on(const std::string& drive, const std::vector<std::string>& drives);

// A root names a whole drive and ends in the separator ("/", "C:\").
bool is_root(const std::string& folder);
// The folder without final separators, roots left whole.
std::string without_final_separator(const std::string& folder);
// The folder with exactly its own final separator, as a root is written.
std::string with_final_separator(const std::string& folder);
// A folder inside `folder`, one separator between them.
std::string child_folder(const std::string& folder, const std::string& name);

// What a drive selector shows for a drive.
std::string drive_label(const std::string& drive);

}  // namespace ti
