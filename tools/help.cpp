/*
 * Builds the help as strings out of the command and option tables and the paragraphs kept here.
 * One function gives the whole help, another a single command's; both go over the same option
 * table, the first taking each option, the second those whose mask shares the command's bit.
 * Descriptions and paragraphs go through one word wrapper, which sets a name at the left and its
 * text in a column beside it. No state is kept between calls.
 */
#include "tools/help.h"

#include <algorithm>
#include <vector>

#include "tools/command_line.h"
#include "tools/console.h"

namespace cli {
namespace {

constexpr std::size_t kWidth = 79;
// Where an option's description starts.
constexpr std::size_t kOptionColumn = 20;

// The paragraphs of the whole help after its options, each wrapped; a new
// paragraph starts the help over there.
const char* const kListParagraph =
    "The list is built in command-line order from each LIST: a FILE, appended as given; --scan DIR, the "
    "folder's \"*.bmp\" entries as the window's \"Scan\" finds them; --files-from FILE, the names FILE "
    "holds. Every path is taken byte for byte, blanks and all. A FILE that is a folder is bad usage "
    "(--scan is meant). Every argument after \"--\" is a FILE. An option's value may follow it as the next "
    "argument or after \"=\" (--save=DIR).";

// Each entry is one string joined from adjacent literals, so every piece but the last needs its
// blank at the end, or two words would run together. Where the pieces break has no effect on the
// output: wrapped() sets the lines.
const char* const kParagraphs[] = {
    "A job's files are only ever its outputs. Before anything is written, an image, the overview or a copy "
    "of a sort or a rename that would replace a listed entry, a --files-from list or another file of the "
    "run, however either is spelled (links, bind mounts, \"..\", letter case on Windows), is bad usage; so "
    "is one whose name is taken by anything but a file (a folder, a FIFO, a device, a socket). A tile "
    "sorted into the folder it lies in, under its own name, is written over itself with its own picture, "
    "as is a tile listed twice.",
    "On a terminal a progress bar shows on standard error. When the job is done, \"Traitement Terminé\" is "
    "printed on standard output. A failure prints the failing entry (or the file being written) and the "
    "job's message on standard error, as the window's error box shows it; when the message does not say "
    "why, a second line says it: the step of the job that explains it (a quadrant folder that could not be "
    "made) and the system's reason (No space left on device, a save folder removed during the run), the "
    "size of a short file and what its headers need, the header field refused and its value, or the step "
    "of the name rule that fails and what it found. What the job wrote before the failure stays. Names "
    "are printed with their control bytes and the bytes that are not UTF-8 escaped as GNU tools do (\\r, "
    "\\033, \\xff), so that none can drive the terminal.",
    "Ctrl+C (SIGINT), SIGTERM or SIGHUP (on Windows also Ctrl+Break and the console closing) stop a job, "
    "or check, at its next file: the files already put in place stay, those of this run still being "
    "written are removed, the bar is cleared and \"Interrupted (SIGINT)\" (or SIGTERM, SIGHUP) is printed "
    "on standard error. A second signal ends the program at once.",
    "A --files-from list is read as bytes on Linux, as names are there; a UTF-8 byte order mark at its "
    "start is dropped. On Windows a list that starts with a byte order mark is UTF-16 (little or big "
    "endian) or UTF-8, as the mark says; any other is UTF-8 when all its bytes are, or else in the "
    "console's code page (the OEM one without a console), as dir /b > FILE writes it. A line that is no "
    "text in its list's encoding is bad usage, naming the line.",
    "On Windows, a FILE holding * or ? stands for the files it matches, sorted as dir lists them on NTFS; "
    "one that matches nothing is bad usage. Text written to a file or a pipe is in the console's code page "
    "(the OEM one without a console), as type and more read it; --json stays UTF-8.",
};

// Laid out by hand and appended by help_text() as it is, like the environment's text below: its
// lines are not wrapped, so an edit must itself keep them within kWidth.
const char kExitStatus[] =
    "Exit status:\n"
    "  0    done; check: no entry would make a job fail\n"
    "  1    the job failed, or standard output could not be written; check: a job\n"
    "       would fail on an entry; place: a name does not read\n"
    "  2    bad usage (one line on standard error says why); nothing was written\n"
    "  129  stopped by SIGHUP\n"
    "  130  stopped by SIGINT (Ctrl+C)\n"
    "  141  standard output's reader went away (a pipe closed early, as by head):\n"
    "       the program ends quietly, its files complete\n"
    "  143  stopped by SIGTERM\n";

const char kEnvironment[] =
    "Environment:\n"
    "  TI_THREADS=N      the jobs count on N CPUs instead of those the program may\n"
    "                    run on (its affinity, a cgroup's quota), for benchmarks\n";

// The name must be in the table, since the result of the search is dereferenced without a test for
// the end.
const CommandInfo& command_named(const std::string& name) {
  const auto& table = command_table();
  return *std::find_if(table.begin(), table.end(), [&](const CommandInfo& c) { return name == c.name; });
}

// The commands' names padded to the longest, so that their usages line up.
std::string padded_name(const CommandInfo& command) {
  // The command has to come from the table: then the longest name is at least as long as its own,
  // and the unsigned subtraction below cannot wrap.
  std::size_t longest = 0;
  for (const CommandInfo& c : command_table()) longest = std::max(longest, std::string(c.name).size());
  std::string name = command.name;
  return name + std::string(longest - name.size(), ' ');
}

std::string usage_line(const CommandInfo& c) {
  return std::string(kProgram) + " " + padded_name(c) + " " + c.arguments;
}

// "  -0, --null", "  --save DIR", then the description from its column.
std::string option_lines(const OptionInfo& o, const std::string& help) {
  std::string head = "  ";
  // The short name and the value are both optional, null when the option has none.
  if (o.short_name) head += std::string(o.short_name) + ", ";
  head += o.name;
  if (o.value) head += std::string(" ") + o.value;
  return wrapped(help, kWidth, kOptionColumn, head);
}

// Which single command an option is for, when it is for one alone.
const char* only_command(unsigned commands) {
  // The whole mask is compared, not one bit of it: an option shared by two commands has both bits
  // set, equals neither, and gets null.
  for (const CommandInfo& c : command_table())
    if (commands == c.bit) return c.name;
  return nullptr;
}

std::string examples_block(const char* examples) {
  std::string block = "Examples:\n";
  // Goes line by line: "a\nb" is cut at 1, goes on at 2, then finds no line feed and stops at the
  // closing NUL. A line feed at the very end thus adds no blank line.
  for (std::size_t at = 0; examples[at] != '\0';) {
    const std::string rest = examples + at;
    const std::size_t end = rest.find('\n');
    block += "  " + rest.substr(0, end) + "\n";
    at += end == std::string::npos ? rest.size() : end + 1;
  }
  return block;
}

}  // namespace

std::string wrapped(const std::string& text, std::size_t width, std::size_t indent,
                    const std::string& first) {
  std::vector<std::string> words;
  // Words are cut at blanks alone, and a run of blanks counts as one. When no blank is left, the
  // minimum turns npos into the text's size, which ends the loop.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // Columns, counting a UTF-8 letter once.
  const auto columns = [](const std::string& s) {
    // UTF-8 continuation bytes have 10 as their top bits and are skipped: "é" is two bytes but one
    // column.
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  };
  std::string out;
  std::string line = first;
  // At least two blanks must part `first` from the text. With an indent of 20, a head of 18
  // columns shares its line with the text; one of 19 gets its own.
  if (!first.empty() && columns(first) + 2 > indent) {
    out += first + "\n";
    line.clear();
  }
  bool empty = true;
  for (const std::string& word : words) {
    const std::size_t start = std::max(columns(line), indent);
    // The 1 is the blank before the word: at 70 columns with a width of 79, a word of 8 still fits
    // and one of 9 starts a new line. A word is never split: one too wide for an empty line is put
    // there whole.
    if (!empty && start + 1 + columns(word) > width) {
      out += line + "\n";
      line.clear();
      empty = true;
    }
    if (empty) {
      // Pads up to the indent from what the line already holds: "  -0, --null" is 12 columns, so 8
      // blanks bring it to 20, while a fresh line gets all 20.
      line += std::string(indent - std::min(indent, columns(line)), ' ') + word;
      empty = false;
    } else {
      line += " " + word;
    }
  }
  return out + line + "\n";
}

std::string help_text() {
  std::string text;
  const auto& commands = command_table();
  // Both prefixes are seven columns wide, so the program's name lines up on every line.
  for (std::size_t i = 0; i < commands.size(); ++i)
    text += std::string(i == 0 ? "Usage: " : "  or:  ") + usage_line(commands[i]) + "\n";
  text += std::string("  or:  ") + kProgram + " help [COMMAND] | COMMAND --help\n";
  text += std::string("  or:  ") + kProgram + " --help | --version\n\nCommands:\n";
  for (const CommandInfo& c : commands) text += wrapped(c.summary, kWidth, 10, "  " + padded_name(c));
  // This row is for "help", which is not taken from the table. Any padded name has the common
  // width, so the first one's, less the 4 letters of "help", gives the blanks; the table must not
  // be empty, nor its longest name shorter than 4.
  text += wrapped("prints this text, or COMMAND's usage, options and examples", kWidth, 10,
                  "  " + std::string("help") + std::string(padded_name(commands.front()).size() - 4, ' '));
  text += "\n" + wrapped(kListParagraph, kWidth, 0) + "\nOptions:\n";
  for (const OptionInfo& o : option_table()) {
    // An option that one command alone takes has that command's name put before its description.
    const char* only = only_command(o.commands);
    text += option_lines(o, only ? std::string(only) + ": " + o.help : std::string(o.help));
  }
  for (const char* paragraph : kParagraphs) text += "\n" + wrapped(paragraph, kWidth, 0);
  return text + "\n" + kExitStatus + "\n" + kEnvironment;
}

std::string command_help(const std::string& name) {
  const CommandInfo& c = command_named(name);
  // The name is not padded here, as there is a single usage line with nothing to line up with.
  std::string text = "Usage: " + std::string(kProgram) + " " + c.name + " " + c.arguments + "\n\n" +
                     wrapped(c.description, kWidth, 0);
  // Only commands whose bit is in these masks get the paragraph on how the list is built.
  if (c.bit & (kJobs | kCheck)) text += "\n" + wrapped(kListParagraph, kWidth, 0);
  text += "\nOptions:\n";
  // The description of --help is replaced, since here it prints this command's text and not the
  // whole help.
  for (const OptionInfo& o : option_table())
    if (o.commands & c.bit)
      text += option_lines(o, o.name == std::string("--help") ? "prints this text" : o.help);
  text += "\n" + examples_block(c.examples);
  return text + "\n" +
         wrapped("The exit statuses, the signals and the environment: " + std::string(kProgram) + " --help.",
                 kWidth, 0);
}

}  // namespace cli
