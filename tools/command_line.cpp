#include "tools/command_line.h"

#include <algorithm>
#include <exception>

namespace cli {
namespace {

// Which commands an option is for.
enum : unsigned {
  kMosaic = 1,
  kSort = 2,
  kRename = 4,
  kCheck = 8,
  kSample = 16,
  kJobs = kMosaic | kSort | kRename,
};

struct Option {
  const char* name;
  const char* short_name;  // or nullptr
  bool takes_value;
  unsigned commands;
};

constexpr Option kOptions[] = {
    {"--save", nullptr, true, kJobs},
    {"--parents", nullptr, false, kJobs},
    {"--quadrants", nullptr, true, kJobs | kCheck},
    {"--scan", nullptr, true, kJobs | kCheck},
    {"--files-from", nullptr, true, kJobs | kCheck},
    {"--null", "-0", false, kJobs | kCheck},
    {"--overview", nullptr, true, kMosaic},
    {"--sync", nullptr, false, kJobs},
    {"--quiet", "-q", false, kJobs | kCheck},
    {"--json", nullptr, false, kCheck},
    {"--map", nullptr, false, kCheck},
    {"--count", nullptr, true, kSample},
    {"--size", nullptr, true, kSample},
    {"--bits", nullptr, true, kSample},
    {"--rle", nullptr, false, kSample},
};

struct CommandName {
  const char* name;
  Command command;
  unsigned bit;
};
constexpr CommandName kCommands[] = {
    {"mosaic", Command::Mosaic, kMosaic}, {"sort", Command::Sort, kSort},
    {"rename", Command::Rename, kRename}, {"check", Command::Check, kCheck},
    {"sample", Command::Sample, kSample},
};

UsageError usage(const std::string& what) { return UsageError{what}; }

int parse_int(const std::string& option, const std::string& text) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used == text.size() && !text.empty() && text[0] != ' ') return value;
  } catch (const std::exception&) {
  }
  throw usage(option + " wants a number, not " + quoted(text));
}

// On Windows no name holds "*" or "?", and the program, not the shell,
// expands them.
bool is_pattern(const std::string& text) {
#ifdef _WIN32
  return text.find_first_of("*?") != std::string::npos;
#else
  (void)text;
  return false;
#endif
}

// On Windows no name holds a quote: one there is what the command line's
// rule made of a folder name whose \ stood before its closing quote (the
// quote kept, and whatever followed taken into the same argument).
void check_quotes(const std::string& option, const std::string& value) {
#ifdef _WIN32
  const std::size_t quote = value.find('"');
  if (quote == std::string::npos) return;
  const std::string folder = ti::printable_name(value.substr(0, quote));
  throw usage(option + quoted(value) +
              ": a \\ just before a closing quote keeps the quote in the argument; write \"" + folder +
              "\" or \"" + folder + "\\\\\"");
#else
  (void)option;
  (void)value;
#endif
}

bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

}  // namespace

const char kHelp[] =
    "Usage: traitement-images-batch mosaic --save DIR [OPTION]... [LIST]...\n"
    "  or:  traitement-images-batch sort   --save DIR [OPTION]... [LIST]...\n"
    "  or:  traitement-images-batch rename --save DIR [OPTION]... [LIST]...\n"
    "  or:  traitement-images-batch check  [OPTION]... [LIST]...\n"
    "  or:  traitement-images-batch sample DIR [--count N] [--size S] [--bits B] [--rle]\n"
    "  or:  traitement-images-batch --help | --version\n"
    "\n"
    "Commands:\n"
    "  mosaic  pastes the tiles into image1.bmp to image4.bmp in the save folder\n"
    "  sort    writes each tile into the quadrant folders image1 to image4\n"
    "  rename  the same, with X_Z_ in front of each file name\n"
    "  check   reads every entry as the jobs do and writes nothing; reports each\n"
    "          quadrant's filled and missing cells, cells with two or more tiles,\n"
    "          tiles not 240 x 240, tiles outside the grid and the entries a job\n"
    "          would fail on, with the job's message\n"
    "  sample  writes synthetic tiles into DIR (made, with its parents, if missing)\n"
    "\n"
    "The list is built in command-line order from each LIST: a FILE, appended\n"
    "as given; --scan DIR, the folder's \"*.bmp\" entries as the window's \"Scan\"\n"
    "finds them; --files-from FILE, the names FILE holds. Every path is taken byte\n"
    "for byte, blanks and all. A FILE that is a folder is bad usage (--scan is\n"
    "meant). Every argument after \"--\" is a FILE. An option's value may follow it\n"
    "as the next argument or after \"=\" (--save=DIR).\n"
    "\n"
    "Options:\n"
    "  --save DIR        the save folder; it must exist\n"
    "  --parents         makes the save folder, and its parents, if missing\n"
    "  --quadrants LIST  the ticked quadrants as digits: 1 top left, 2 top right,\n"
    "                    3 bottom left, 4 bottom right (default 1234; \"\" ticks none)\n"
    "  --scan DIR        appends the *.bmp entries of DIR, which must be a folder;\n"
    "                    one that cannot be read fails the command\n"
    "  --files-from FILE\n"
    "                    appends the names in FILE (\"-\": standard input), one a\n"
    "                    line, as they are but for the line end (on Windows a\n"
    "                    carriage return before it goes too); empty lines are\n"
    "                    left out; for lists too long for a command line. A\n"
    "                    line holding a NUL byte (find -print0 without -0), or\n"
    "                    longer than the longest path, is bad usage\n"
    "  -0, --null        the names of each --files-from end in a NUL byte, as\n"
    "                    find -print0 writes them, not at a line end; empty\n"
    "                    names are left out\n"
    "  --overview FILE   mosaic: also writes FILE, the whole map at 1/16 as a\n"
    "                    962 x 962 24-bit BMP; a grey checker marks each cell\n"
    "                    without a tile, plain grey a quadrant not ticked\n"
    "  --sync            mosaic, sort, rename: flushes each file to the disk\n"
    "                    before it has its name, and its folder after, before\n"
    "                    \"Traitement Terminé\": for removable media. It costs\n"
    "                    time: a sort of 4096 tiles of 240 x 240 took 8 times as\n"
    "                    long on an ext4 disk, a mosaic of them 1.7 times\n"
    "  --json            check: the report as one JSON document (UTF-8); names\n"
    "                    byte for byte, a byte that is not UTF-8 as \\udcXX (as\n"
    "                    Python's surrogateescape reads it back)\n"
    "  --map             check: adds a 32 x 32 map of each quadrant's cells\n"
    "  -q, --quiet       no progress bar, no closing message, no check report;\n"
    "                    failures are still printed (check: every entry a job\n"
    "                    would fail on, as a job prints its failure)\n"
    "  --count N         sample: how many tiles (default 4096, one a grid cell;\n"
    "                    beyond 4096 the cells come again, and it says so)\n"
    "  --size S          sample: their width and height, 1 to 65535 (default 240)\n"
    "  --bits B          sample: 1, 4, 8, 16, 24 or 32 bits a pixel (default 24)\n"
    "  --rle             sample: run-length encoded, with --bits 4 or 8\n"
    "  -h, --help        prints this text (so does the command \"help\")\n"
    "  --version         prints the program's version\n"
    "\n"
    "A job's files are only ever its outputs. Before anything is written, an\n"
    "image, the overview or a copy of a sort or a rename that would replace a\n"
    "listed entry, a --files-from list or another file of the run, however either\n"
    "is spelled (links, bind mounts, \"..\", letter case on Windows), is bad usage;\n"
    "so is one whose name is taken by anything but a file (a folder, a FIFO, a\n"
    "device, a socket). A tile sorted into the folder it lies in, under its own\n"
    "name, is written over itself with its own picture, as is a tile listed twice.\n"
    "\n"
    "On a terminal a progress bar shows on standard error. When the job is done,\n"
    "\"Traitement Terminé\" is printed on standard output. A failure prints the\n"
    "failing entry (or the file being written) and the job's message on standard\n"
    "error, and then, when an earlier step or the system explains it (a quadrant\n"
    "folder that could not be made, No space left on device, a save folder removed\n"
    "during the run), that on the next line; what the job wrote before it stays.\n"
    "Names are printed with their control bytes and the bytes that are not UTF-8\n"
    "escaped as GNU tools do (\\r, \\033, \\xff), so that none can drive the\n"
    "terminal.\n"
    "\n"
    "Ctrl+C (SIGINT), SIGTERM or SIGHUP (on Windows also Ctrl+Break and the\n"
    "console closing) stop a job, or check, at its next file: the files already\n"
    "put in place stay, those of this run still being written are removed, the\n"
    "bar is cleared and \"Interrupted (SIGINT)\" (or SIGTERM, SIGHUP) is printed on\n"
    "standard error. A second signal ends the program at once.\n"
    "\n"
    "A --files-from list is read as bytes on Linux, as names are there; a UTF-8\n"
    "byte order mark at its start is dropped. On Windows a list that starts with\n"
    "a byte order mark is UTF-16 (little or big endian) or UTF-8, as the mark\n"
    "says; any other is UTF-8 when all its bytes are, or else in the console's\n"
    "code page (the OEM one without a console), as dir /b > FILE writes it. A\n"
    "line that is no text in its list's encoding is bad usage, naming the line.\n"
    "\n"
    "On Windows, a FILE holding * or ? stands for the files it matches, sorted\n"
    "as dir lists them on NTFS; one that matches nothing is bad usage. Text\n"
    "written to a file or a pipe is in the console's code page (the OEM one\n"
    "without a console), as type and more read it; --json stays UTF-8.\n"
    "\n"
    "Exit status:\n"
    "  0    done; check: no entry would make a job fail\n"
    "  1    the job failed, or standard output could not be written; check: a job\n"
    "       would fail on an entry\n"
    "  2    bad usage (one line on standard error says why); nothing was written\n"
    "  129  stopped by SIGHUP\n"
    "  130  stopped by SIGINT (Ctrl+C)\n"
    "  141  standard output's reader went away (a pipe closed early, as by head):\n"
    "       the program ends quietly, its files complete\n"
    "  143  stopped by SIGTERM\n"
    "\n"
    "Environment:\n"
    "  TI_THREADS=N      the jobs count on N CPUs instead of those the program may\n"
    "                    run on (its affinity, a cgroup's quota), for benchmarks\n";

Request parse_command_line(const std::vector<std::string>& args) {
  Request r;
  // --help and --version answer whatever else is there.
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") return r;
    if (a == "--version") {
      r.command = Command::Version;
      return r;
    }
  }
  if (args.empty()) throw usage("no command given");
  r.command_name = args.front();
  if (r.command_name == "help") return r;
  const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const CommandName& c) { return r.command_name == c.name; });
  if (command == std::end(kCommands)) {
    const std::string what =
        r.command_name.size() > 1 && r.command_name[0] == '-' ? "no command before '" : "unknown command '";
    throw usage(what + ti::printable_name(r.command_name) +
                "' (commands: mosaic, sort, rename, check, sample)");
  }
  r.command = command->command;

  bool files_only = false;
  std::vector<std::string> given;  // single-valued options seen
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool option = !files_only && a.size() > 1 && a[0] == '-';
    if (!files_only && a == "--") {
      files_only = true;
      continue;
    }
    if (!option) {
      check_quotes("", a);
      if (r.command == Command::Sample) {
        if (r.folder) throw usage("sample takes one folder, not also " + quoted(a));
        r.folder = a;
      } else {
        r.list.push_back({is_pattern(a) ? ListPart::Pattern : ListPart::File, a});
      }
      continue;
    }
    const std::size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, equals);
    const auto known = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const Option& o) {
      return name == o.name || (o.short_name && name == o.short_name);
    });
    if (known == std::end(kOptions)) throw usage("unknown option " + quoted(name));
    if (!(known->commands & command->bit))
      throw usage(std::string(command->name) + " takes no option " + known->name);
    std::string value;
    if (known->takes_value) {
      if (equals != std::string::npos)
        value = a.substr(equals + 1);
      else if (i + 1 < args.size())
        value = args[++i];
      else
        throw usage(std::string(known->name) + " needs a value");
    } else if (equals != std::string::npos) {
      throw usage(std::string(known->name) + " takes no value");
    }
    const std::string o = known->name;
    if (o == "--save" || o == "--scan" || o == "--overview" || o == "--files-from")
      check_quotes(o + " ", value);
    if (known->takes_value && o != "--scan" && o != "--files-from") {
      if (std::find(given.begin(), given.end(), o) != given.end()) throw usage(o + " is given twice");
      given.push_back(o);
    }

    if (o == "--save") {
      if (blank(value)) throw usage("--save needs a folder, not an empty text");
      r.save = value;
    } else if (o == "--parents") {
      r.parents = true;
    } else if (o == "--quadrants") {
      for (const char c : value)
        if (c < '1' || c > '4') throw usage("--quadrants takes the digits 1 to 4, not " + quoted(value));
      r.quadrants = value;
    } else if (o == "--scan") {
      if (blank(value)) throw usage("--scan needs a folder, not an empty text");
      r.list.push_back({ListPart::Scan, value});
    } else if (o == "--files-from") {
      if (value.empty()) throw usage("--files-from needs a file name, not an empty text");
      if (value == "-" && std::any_of(r.list.begin(), r.list.end(), [](const ListPart& p) {
            return p.kind == ListPart::FilesFrom && p.path == "-";
          }))
        throw usage("--files-from - is given twice: standard input is read once");
      r.list.push_back({ListPart::FilesFrom, value});
    } else if (o == "--null") {
      r.null_separated = true;
    } else if (o == "--overview") {
      if (blank(value)) throw usage("--overview needs a file name, not an empty text");
      r.overview = value;
    } else if (o == "--sync") {
      r.sync = true;
    } else if (o == "--quiet") {
      r.quiet = true;
    } else if (o == "--json") {
      r.json = true;
    } else if (o == "--map") {
      r.map = true;
    } else if (o == "--count") {
      r.sample.count = parse_int(o, value);
    } else if (o == "--size") {
      r.sample.size = parse_int(o, value);
    } else if (o == "--bits") {
      r.sample.bits = parse_int(o, value);
    } else if (o == "--rle") {
      r.sample.rle = true;
    }
  }

  if (command->bit & kJobs && !r.save) throw usage(r.command_name + " needs --save DIR");
  if (r.command == Command::Sample) {
    if (!r.folder || blank(*r.folder)) throw usage("sample needs a folder");
    const int b = r.sample.bits;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
      throw usage("--bits takes 1, 4, 8, 16, 24 or 32, not " + std::to_string(b));
    if (r.sample.rle && b != 4 && b != 8) throw usage("--rle needs --bits 4 or 8");
    if (r.sample.size < 1 || r.sample.size > 65535) throw usage("--size takes 1 to 65535");
    if (r.sample.count < 0) throw usage("--count cannot be negative");
  }
  return r;
}

}  // namespace cli
