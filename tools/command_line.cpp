/*
 * Turns the program's arguments into a Request, or throws a UsageError whose one line names the
 * problem, without touching the file system. Two static tables describe the commands and options,
 * and the parser looks names up in them, matching each option's mask of commands against the
 * command's bit. parse_command_line first answers help and version, then finds the command, walks
 * the other arguments once from left to right, and last makes the checks that need the whole line,
 * such as a missing folder or options that depend on each other. The order of the list parts is
 * kept as given.
 */
#include "tools/command_line.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>

#include "core/grid/grid.h"
#include "core/jobs/overview.h"

namespace cli {
namespace {

// The grid's sizes as the help spells them: "240", "240 x 240".
std::string size(std::int32_t n) { return std::to_string(n); }
std::string square(std::int32_t side) { return size(side) + " x " + size(side); }

}  // namespace

// Built on the first call, since its texts take their numbers from the grid's constants, and kept
// until the program ends, which lets find_command hand out pointers into it. A new command needs a
// bit of its own, and kEveryCommand has to grow with it: 127 is the sum of the seven bits from 1
// to 64.
const std::vector<CommandInfo>& command_table() {
  static const std::vector<CommandInfo> table = {
      {"mosaic", Command::Mosaic, kMosaic, "--save DIR [OPTION]... [LIST]...",
       "pastes the tiles into image1.bmp to image4.bmp in the save folder",
       "Pastes each tile of a ticked quadrant into that quadrant's image, image1.bmp to image4.bmp in the "
       "save folder, as the window's \"Traitement images\" does: " +
           square(ti::kImageSide) + " pixels at 16 bits (5-6-5), the tiles " + size(ti::kTileSide) +
           " pixels apart from the top-left corner, a white strip of " + size(ti::kMargin) +
           " pixels right and below. The images of the quadrants not ticked are left as they are.",
       "traitement-images-batch mosaic --parents --save resultats --scan tuiles\n"
       "traitement-images-batch mosaic --parents --save carte --quadrants 12 \\\n"
       "    --scan tuiles --overview carte/apercu.bmp\n"},
      {"sort", Command::Sort, kSort, "--save DIR [OPTION]... [LIST]...",
       "writes each tile into the quadrant folders image1 to image4",
       "Writes each tile of a ticked quadrant again, under its own name, into its quadrant's folder image1 "
       "to image4 of the save folder, as the window's \"trier les fichiers\" does; the folders are made "
       "when missing.",
       "traitement-images-batch sort --parents --save triees --scan tuiles\n"},
      {"rename", Command::Rename, kRename, "--save DIR [OPTION]... [LIST]...",
       "the same, with X_Z_ in front of each file name",
       "As sort, with the tile's X and Z in front of its name (37_45_12A18C215t.bmp), as the window's "
       "\"renommer fichier\" does.",
       "traitement-images-batch rename --parents --save renommees --quadrants 3 --scan tuiles\n"},
      {"check", Command::Check, kCheck, "[OPTION]... [LIST]...",
       "reads every entry as the jobs do and writes nothing; reports each quadrant's filled and missing "
       "cells, cells with two or more tiles, tiles not " +
           square(ti::kTileSide) +
           ", tiles outside the grid and the entries a job would fail on, with the job's message",
       "Reads every entry as the jobs do, its file and then its name, and writes nothing. Reports, for each "
       "ticked quadrant, how many of its " +
           size(ti::kQuadrantCells) +
           " cells hold a tile, the missing cells, the cells given two or more tiles (a mosaic keeps the "
           "last); then the tiles that are not " +
           square(ti::kTileSide) +
           ", those above the grid, and every entry a job would fail on, with the job's message and its "
           "cause. Exit status 1 when a job would fail.",
       "traitement-images-batch check --quadrants 3 --scan tuiles\n"
       "find tuiles -name '*.bmp' -print0 | traitement-images-batch check -q --null --files-from -\n"},
      {"sample", Command::Sample, kSample, "DIR [OPTION]...",
       "writes synthetic tiles into DIR (made, with its parents, if missing)",
       "Writes tiles for trying the jobs out into DIR, made with its parents when missing: by default one " +
           square(ti::kTileSide) + " tile at 24 bits for each of the " + size(ti::kGridCells) +
           " cells of the grid. Each shows the place its name gives: its quadrant's colour (1 red, 2 green, "
           "3 "
           "blue, 4 gold), darker towards the left of the grid and paler towards its top, and its X above "
           "its "
           "Z in large digits, so that a mosaic of them reads as a map.",
       "traitement-images-batch sample tuiles\n"
       "traitement-images-batch sample essai --count 100 --bits 8 --rle\n"},
      {"place", Command::Place, kPlace, "NAME...",
       "tells where each tile NAME lands, or why it does not read",
       "Reads each NAME as the jobs read a tile's name, from the file name alone (its folders do not "
       "count), and prints its column X and row Z, its quadrant, and the cell of the quadrant's image it is "
       "drawn in, counted from the image's top left; or why the name does not read: the step of the rule "
       "that fails, and what it found there. No file is opened. Exit status 1 when a name does not read.",
       "traitement-images-batch place 12A18C215t.bmp tuiles.old/4995F305t.bmp\n"},
      {"name", Command::Name, kName, "X Z [--prefix DIGITS] [--char C]",
       "prints a file name that reads as column X, row Z",
       "Prints a file name that the jobs read as column X (0 to " + size(ti::kGridSide - 1) +
           ") and row Z (0 to " + size(std::numeric_limits<std::int32_t>::max() / ti::kGridSide) +
           "): the six digits of --prefix followed by the tile index Z x " + size(ti::kGridSide) +
           " + X (with zeros in front up to four digits), that number written in hexadecimal, then the "
           "letter "
           "of --char and \".bmp\".",
       "traitement-images-batch name 37 45\n"
       "traitement-images-batch name 5 60 --prefix 123456\n"},
  };
  return table;
}

// A row makes an option known to the parser and says whether it takes a value, but its effect lies
// in the chain of comparisons in parse_command_line. A row added here without a branch there would
// be accepted and do nothing.
const std::vector<OptionInfo>& option_table() {
  static const std::vector<OptionInfo> table = {
      {"--save", nullptr, "DIR", kJobs, "the save folder; it must exist (--parents makes it)"},
      {"--parents", nullptr, nullptr, kJobs,
       "makes the save folder, and its parents, if missing; and the folder of --overview when it lies in "
       "the save folder"},
      {"--quadrants", nullptr, "LIST", kJobs | kCheck,
       "the ticked quadrants as digits: 1 top left, 2 top right, 3 bottom left, 4 bottom right (default "
       "1234; \"\" ticks none)"},
      {"--scan", nullptr, "DIR", kJobs | kCheck,
       "appends the *.bmp entries of DIR, which must be a folder; one that cannot be read fails the command"},
      {"--files-from", nullptr, "FILE", kJobs | kCheck,
       "appends the names in FILE (\"-\": standard input), one a line, as they are but for the line end "
       "(on Windows a carriage return before it goes too); empty lines are left out; for lists too long "
       "for a command line. A line holding a NUL byte (find -print0 without -0), or longer than the longest "
       "path, is bad usage"},
      {"--null", "-0", nullptr, kJobs | kCheck,
       "the names of each --files-from end in a NUL byte, as find -print0 writes them, not at a line end; "
       "empty names are left out"},
      {"--overview", nullptr, "FILE", kMosaic,
       "also writes FILE, the whole map at 1/" + size(ti::Overview::kScale) + " as a " +
           square(ti::Overview::kSide) +
           " 24-bit BMP; a grey checker marks each cell without a tile, plain grey a quadrant not ticked"},
      {"--sync", nullptr, nullptr, kJobs,
       "flushes each file to the disk before it has its name, and its folder after, before \"Traitement "
       "Terminé\": for removable media. It costs time: a sort of " +
           size(ti::kGridCells) + " tiles of " + square(ti::kTileSide) +
           " took 8 times as long on an ext4 disk, a mosaic of them 1.7 times"},
      {"--json", nullptr, nullptr, kCheck,
       "the report as one JSON document (UTF-8); names byte for byte, a byte that is not UTF-8 as \\udcXX "
       "(as Python's surrogateescape reads it back)"},
      {"--map", nullptr, nullptr, kCheck,
       "adds a " + square(ti::kTilesPerSide) + " map of each quadrant's cells"},
      {"--quiet", "-q", nullptr, kJobs | kCheck,
       "no progress bar, no closing message, no check report; failures are still printed (check: every "
       "entry a job would fail on, as a job prints its failure)"},
      {"--count", nullptr, "N", kSample,
       "how many tiles (default " + size(ti::kGridCells) + ", one a grid cell; beyond " +
           size(ti::kGridCells) + " the cells come again, and it says so)"},
      {"--size", nullptr, "S", kSample,
       "their width and height, 1 to 65535 (default " + size(ti::kTileSide) + ")"},
      {"--bits", nullptr, "B", kSample, "1, 4, 8, 16, 24 or 32 bits a pixel (default 24)"},
      {"--rle", nullptr, nullptr, kSample, "run-length encoded, with --bits 4 or 8"},
      {"--prefix", nullptr, "DIGITS", kName,
       "the six digits the code begins with in decimal, the first not 0 (default 100000, as the sample's "
       "tiles)"},
      {"--char", nullptr, "C", kName,
       "the letter after the code, which the rule drops (default t): any letter but . / \\ : * ? \" < > | "
       "and the control characters"},
      {"--help", "-h", nullptr, kEveryCommand,
       "prints this text; after a command, that command's usage, options and examples (so does \"help "
       "[COMMAND]\")"},
      {"--version", nullptr, nullptr, kEveryCommand, "prints the program's version"},
  };
  return table;
}

namespace {

// Builds the error without throwing it, so the throw stays visible at each place that refuses
// something.
UsageError usage(const std::string& what) { return UsageError{what}; }

// std::stoi stops quietly at the first character that is no digit, so the count of characters used
// is compared with the whole length: "12px" uses 2 of 4 and is refused. A minus sign is accepted,
// which leaves ranges to the checks at the end of parse_command_line.
int parse_int(const std::string& option, const std::string& text) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used == text.size() && !text.empty() && text[0] != ' ') return value;
  } catch (const std::exception&) {
  }
  // Reached both by a text read only in part and by an exception from std::stoi, be it for no
  // digits at all or for a number beyond int; all get the same message.
  throw usage(option + " wants a number, not " + quoted(text));
}

// On Windows no name holds "*" or "?", and the program, not the shell,
// expands them.
bool is_pattern(const std::string& text) {
#ifdef _WIN32
  // A match makes the argument a Pattern in the list instead of a File.
  return text.find_first_of("*?") != std::string::npos;
#else
  (void)text;
  // Elsewhere a name may really hold these characters, and the shell has already expanded the
  // patterns it was given, so the argument stays a plain file.
  return false;
#endif
}

// On Windows no name holds a quote: one there is what the command line's
// rule made of a folder name whose \ stood before its closing quote (the
// quote kept, and whatever followed taken into the same argument).
void check_quotes(const std::string& option, const std::string& value) {
#ifdef _WIN32
  // Typing "C:\out\" x hands over C:\out" x as one argument. What stands before the quote, C:\out,
  // is the folder that was meant, and the message offers it in two spellings that work.
  const std::size_t quote = value.find('"');
  if (quote == std::string::npos) return;
  const std::string folder = ti::printable_name(value.substr(0, quote));
  // The option comes with its own trailing space, or empty for an argument that belongs to no
  // option, so nothing is put between it and the value.
  throw usage(option + quoted(value) +
              ": a \\ just before a closing quote keeps the quote in the argument; write \"" + folder +
              "\" or \"" + folder + "\\\\\"");
#else
  (void)option;
  (void)value;
#endif
}

// True for an empty text too, as all_of holds on an empty range. The cast matters where char is
// signed: without it the bytes of an accented letter would be negative and pass for blanks.
bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// The match is exact, case included. The pointer leads into the static table and stays valid;
// nullptr means no such command, and "help" is among those since it has no row.
const CommandInfo* find_command(const std::string& name) {
  for (const CommandInfo& c : command_table())
    if (name == c.name) return &c;
  return nullptr;
}

// A first word such as --save is an option put before any command, and gets a message saying so; a
// lone "-" counts as an unknown command. "help" is added by hand because the table does not hold
// it.
UsageError unknown_command(const std::string& name) {
  std::string names;
  for (const CommandInfo& c : command_table()) names += std::string(names.empty() ? "" : ", ") + c.name;
  const std::string what = name.size() > 1 && name[0] == '-' ? "no command before '" : "unknown command '";
  return usage(what + name + "' (commands: " + names + ", help)");
}

// A column or row given to `name`, within `0` to `most`.
std::int32_t parse_place(const char* what, const std::string& text, std::int32_t most) {
  // Ten digits at most keep std::stoll far from overflow while still covering each 32-bit value.
  // Signs and spaces are refused here, but zeros in front are not: "0037" reads as 37.
  const bool digits = !text.empty() && text.size() <= 10 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  // The digits are tested first, so std::stoll never sees a text it would throw on. The comparison
  // is made in 64 bits, before the value is narrowed.
  if (!digits || std::stoll(text) > most)
    throw usage(std::string(what) + " takes 0 to " + std::to_string(most) + ", not '" + text + "'");
  return static_cast<std::int32_t>(std::stoll(text));
}

// Whether the letter can follow a tile code in a file name on every system.
bool valid_name_letter(const std::string& letter) {
  // The letter is one UTF-8 character and so may be several bytes long; an empty text is refused
  // before its first byte is read.
  if (letter.empty()) return false;
  const auto lead = static_cast<unsigned char>(letter[0]);
  // The lead byte tells the length, tested from the longest form down: 0xC3 gives 2, so the two
  // bytes C3 A9 pass. A continuation byte in front gives 0, which no text that is not empty can
  // match.
  const std::size_t size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (size != letter.size()) return false;
  // Each byte after the first must have the form 10xxxxxx, otherwise the text is not one whole
  // character.
  for (std::size_t i = 1; i < size; ++i)
    if ((static_cast<unsigned char>(letter[i]) & 0xC0) != 0x80) return false;
  // These tests bear on single-byte letters. The lead byte of a longer character is 0xC0 or more
  // and passes all of them, as the refused characters are ASCII.
  return lead >= 0x20 && lead != 0x7F && std::string("./\\:*?\"<>|").find(letter[0]) == std::string::npos;
}

}  // namespace

Request parse_command_line(const std::vector<std::string>& args) {
  // A fresh Request already asks for the whole help, with its command at Help and its topic empty,
  // so the early returns for help set the topic at most.
  Request r;
  // --help and --version answer whatever else is there: the help of the
  // command named first, or of the one after a first --help.
  for (const std::string& a : args) {
    // What follows "--" is a name, even if it is spelled --help.
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      // "sort --save x --help" takes the topic from the front, "--help sort" from the second
      // argument. With --help alone the front is --help itself, which is no command, and the topic
      // stays empty.
      const std::string& named = args.front() == a && args.size() > 1 ? args[1] : args.front();
      // An unknown name here falls back to the whole help, whereas "help NAME" refuses it.
      if (find_command(named)) r.help_topic = named;
      return r;
    }
    if (a == "--version") {
      r.command = Command::Version;
      return r;
    }
  }
  // Has to come before args.front(), which needs at least one argument.
  if (args.empty()) throw usage("no command given");
  r.command_name = args.front();
  // Handled before the lookup, since "help" has no row in the table and would be refused as
  // unknown.
  if (r.command_name == "help") {
    if (args.size() > 2) throw usage("help takes one command, not also '" + args[2] + "'");
    if (args.size() == 2) {
      if (!find_command(args[1])) throw unknown_command(args[1]);
      r.help_topic = args[1];
    }
    return r;
  }
  const CommandInfo* command = find_command(r.command_name);
  if (!command) throw unknown_command(r.command_name);
  r.command = command->command;
  std::vector<std::string> words;  // place's names, name's column and row

  // Set by "--": from then on each argument is a plain word, which is how a file whose name begins
  // with a dash can be given.
  bool files_only = false;
  std::vector<std::string> given;  // single-valued options seen
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is not an option, hence the test on the size.
    const bool option = !files_only && a.size() > 1 && a[0] == '-';
    if (!files_only && a == "--") {
      files_only = true;
      continue;
    }
    if (!option) {
      check_quotes("", a);
      // A second folder can be refused at once, but the words of place and name are only
      // collected, as their number is known after the loop.
      if (r.command == Command::Sample) {
        if (r.folder) throw usage("sample takes one folder, not also " + quoted(a));
        r.folder = a;
      } else if (r.command == Command::Place || r.command == Command::Name) {
        words.push_back(a);
      } else {
        // Plain files join the same list as --scan and --files-from, in the order given. That
        // order counts: of two tiles for one cell, a mosaic keeps the last.
        r.list.push_back({is_pattern(a) ? ListPart::Pattern : ListPart::File, a});
      }
      continue;
    }
    // Only the long form can carry its value after an equals sign, and the first one splits it:
    // --save=a=b gives the name --save and the value a=b. Without one, equals is npos and the name
    // is the whole argument.
    const std::size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, equals);
    const auto known = std::find_if(option_table().begin(), option_table().end(), [&](const OptionInfo& o) {
      return name == o.name || (o.short_name && name == o.short_name);
    });
    if (known == option_table().end()) throw usage("unknown option " + quoted(name));
    // The masks share a bit when the option suits the command. --map has 8 and sort has 2, and 8 &
    // 2 is 0, so "sort --map" is refused.
    if (!(known->commands & command->bit))
      throw usage(std::string(command->name) + " takes no option " + known->name);
    const bool takes_value = known->value != nullptr;
    std::string value;
    // A separate value is the next argument whatever it looks like, so "--files-from -" works; ++i
    // keeps the loop from reading it again. A value after an equals sign may be empty, as in
    // --quadrants=, which ticks none.
    if (takes_value) {
      if (equals != std::string::npos)
        value = a.substr(equals + 1);
      else if (i + 1 < args.size())
        value = args[++i];
      else
        throw usage(std::string(known->name) + " needs a value");
    } else if (equals != std::string::npos) {
      throw usage(std::string(known->name) + " takes no value");
    }
    // The long name from the table, whichever form was typed, so the comparisons below need not
    // know -q or -0.
    const std::string o = known->name;
    if (o == "--save" || o == "--scan" || o == "--overview" || o == "--files-from")
      check_quotes(o + " ", value);
    // --scan and --files-from may come again because each adds to the list. Flags without a value
    // are not tracked either: setting one twice changes nothing.
    if (takes_value && o != "--scan" && o != "--files-from") {
      if (std::find(given.begin(), given.end(), o) != given.end()) throw usage(o + " is given twice");
      given.push_back(o);
    }

    if (o == "--save") {
      if (blank(value)) throw usage("--save needs a folder, not an empty text");
      r.save = value;
    } else if (o == "--parents") {
      r.parents = true;
    } else if (o == "--quadrants") {
      // An empty value passes the loop untouched and ticks no quadrant; a digit may also be
      // repeated.
      for (const char c : value)
        if (c < '1' || c > '4') throw usage("--quadrants takes the digits 1 to 4, not " + cli::quoted(value));
      r.quadrants = value;
    } else if (o == "--scan") {
      if (blank(value)) throw usage("--scan needs a folder, not an empty text");
      r.list.push_back({ListPart::Scan, value});
    } else if (o == "--files-from") {
      if (value.empty()) throw usage("--files-from needs a file name, not an empty text");
      // Only standard input is limited to one use; a named file may be listed again, as it can be
      // opened again.
      if (value == "-" && std::any_of(r.list.begin(), r.list.end(), [](const ListPart& p) {
            return p.kind == ListPart::FilesFrom && p.path == "-";
          }))
        throw usage("--files-from - is given twice: standard input is read once");
      r.list.push_back({ListPart::FilesFrom, value});
    } else if (o == "--null") {
      // One setting for the whole request, so it applies to each --files-from, including those
      // given before it.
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
      // Only the form of the number is checked here; the ranges of --count, --size and --bits wait
      // until the loop is over.
      r.sample.count = parse_int(o, value);
    } else if (o == "--size") {
      r.sample.size = parse_int(o, value);
    } else if (o == "--bits") {
      r.sample.bits = parse_int(o, value);
    } else if (o == "--rle") {
      r.sample.rle = true;
    } else if (o == "--prefix") {
      if (!ti::valid_name_prefix(value))
        throw usage("--prefix takes six digits, the first not 0, not '" + value + "'");
      r.prefix = value;
    } else if (o == "--char") {
      if (!valid_name_letter(value))
        throw usage("--char takes one letter but . / \\ : * ? \" < > | and the control characters, not '" +
                    value + "'");
      r.ignored = value;
    }
  }

  // & binds tighter than &&, so this reads as a job command that has no save folder.
  if (command->bit & kJobs && !r.save) throw usage(r.command_name + " needs --save DIR");
  // These checks wait for the end because --rle depends on --bits and the two may come in either
  // order. They also cover the defaults when an option is left out.
  if (r.command == Command::Sample) {
    if (!r.folder || blank(*r.folder)) throw usage("sample needs a folder");
    const int b = r.sample.bits;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
      throw usage("--bits takes 1, 4, 8, 16, 24 or 32, not " + std::to_string(b));
    if (r.sample.rle && b != 4 && b != 8) throw usage("--rle needs --bits 4 or 8");
    if (r.sample.size < 1 || r.sample.size > 65535) throw usage("--size takes 1 to 65535");
    // Zero is accepted as a count.
    if (r.sample.count < 0) throw usage("--count cannot be negative");
  }
  if (r.command == Command::Place) {
    if (words.empty()) throw usage("place needs a tile name");
    r.names = words;
  }
  if (r.command == Command::Name) {
    // Exactly two words, the column first and the row second; this also makes the two accesses
    // below valid.
    if (words.size() != 2) throw usage("name takes a column X and a row Z, and only those");
    r.x = parse_place("X", words[0], ti::kGridSide - 1);
    // The bound on Z leaves room for the largest X: Z times kGridSide is at most INT32_MAX -
    // (kGridSide - 1), so adding an X of up to kGridSide - 1 still fits in 32 bits.
    r.z = parse_place("Z", words[1], (INT32_MAX - (ti::kGridSide - 1)) / ti::kGridSide);
  }
  return r;
}

}  // namespace cli
