#pragma once
// What traitement-images-batch is asked to do, read from its arguments.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/grid/fonctions_images.h"
#include "core/jobs/sample_tiles.h"
#include "core/messages.h"

namespace cli {

enum class Command { Mosaic, Sort, Rename, Check, Sample, Place, Name, Help, Version };

// Which commands an option is for, a bit each.
enum : unsigned {
  kMosaic = 1,
  kSort = 2,
  kRename = 4,
  kCheck = 8,
  kSample = 16,
  kPlace = 32,
  kName = 64,
  kJobs = kMosaic | kSort | kRename,
  kEveryCommand = 127,
};

// A command as the arguments name it and the help tells it.
struct CommandInfo {
  const char* name;
  Command command;
  unsigned bit;
  const char* arguments;    // what follows the name in its usage line
  std::string summary;      // its line in the list of commands
  std::string description;  // what its own help says it does
  const char* examples;     // a command a line
};

// An option, and what the help says of it.
struct OptionInfo {
  const char* name;
  const char* short_name;  // or nullptr
  const char* value;       // the name its value goes by (DIR, FILE...), nullptr when it takes none
  unsigned commands;
  std::string help;
};

// Every command and every option, in the order the help gives them.
const std::vector<CommandInfo>& command_table();
const std::vector<OptionInfo>& option_table();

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
  std::vector<std::string> names;  // place's names
  std::int32_t x = 0, z = 0;       // name's column and row
  std::string prefix = ti::kNamePrefix;
  std::string ignored = "t";  // name's --char
  std::string help_topic;     // the command whose help is asked for; empty: the whole help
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

}  // namespace cli
