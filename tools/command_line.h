#pragma once
// What traitement-images-batch is asked to do, read from its arguments.
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/sample_tiles.h"
#include "core/messages.h"

namespace cli {

enum class Command { Mosaic, Sort, Rename, Check, Sample, Help, Version };

// One piece of the list, in command-line order.
struct ListPart {
  enum Kind {
    File,       // a file, appended as given
    Scan,       // a folder whose *.bmp entries are appended
    FilesFrom,  // a file ("-": standard input) whose names are appended, one a line
    Pattern,    // on Windows, a FILE with * or ?: the names it matches, as `dir` lists them
  };
  Kind kind;
  std::string path;
};

struct Request {
  Command command = Command::Help;
  std::string command_name;
  std::optional<std::string> save;
  bool parents = false;
  std::string quadrants = "1234";
  std::vector<ListPart> list;
  bool null_separated = false;  // --files-from names end in NUL, not a line end
  bool sync = false;            // each file and its folder on the disk before the job is done
  bool quiet = false;
  bool json = false;
  bool map = false;
  std::optional<std::string> overview;
  std::optional<std::string> folder;  // sample's
  ti::SampleOptions sample;
};

// Bad usage: the one line that names the problem.
struct UsageError {
  std::string what;
};

// A path or a value as the messages quote it, its control bytes escaped.
inline std::string quoted(const std::string& text) { return "'" + ti::printable_name(text) + "'"; }

// Reads the arguments (the program's name left out); throws UsageError.
// Checks what the arguments say, not the file system.
Request parse_command_line(const std::vector<std::string>& args);

// The text --help prints.
extern const char kHelp[];

}  // namespace cli
