#pragma once
// What traitement-images-batch --help prints: the whole help, from which
// the man page is made, or one command's.
#include <string>

namespace cli {

// The usage of every command, every option, the environment and the exit
// statuses.
std::string help_text();
// One command's usage, what it does, its options and examples; `command`
// is one that command_table() names.
std::string command_help(const std::string& command);

// `text` in lines of at most `width` columns, each after `indent` blanks;
// the first line after `first` instead, and on a line of its own when that
// leaves no room.
std::string wrapped(const std::string& text, std::size_t width, std::size_t indent,
                    const std::string& first = {});

}  // namespace cli
