#pragma once
// Runs traitement-images-batch as a user would, with its standard output
// going where the test says: a file, a full device, nowhere, a pipe nobody
// reads, or a terminal.
#include <string>
#include <vector>

namespace ti::test {

enum class Output {
  File,        // standard output and error to files
  Full,        // standard output to /dev/full (not on Windows)
  Closed,      // standard output closed
  BrokenPipe,  // standard output a pipe whose reading end is closed
  Terminal,    // standard output and error to one terminal (not on Windows)
};

struct BatchRun {
  std::vector<std::string> args;
  Output output = Output::File;
  std::string folder = {};        // the working folder; empty: the test's own
  long long file_size_limit = 0;  // the most a file written may hold (not on Windows); 0: none
  std::string input = {};         // what standard input holds (a file of these bytes)
  // On Windows: the program shares a console whose output code page this
  // is (otherwise it has none); its standard streams still go where
  // `output` says. Where no such console can be made, the outcome's code
  // stays -1.
  unsigned console_code_page = 0;
  // Not on Windows: the program runs as nobody (uid and gid 65534) when
  // the test runs as root, so that permission bits stop it.
  bool as_nobody = false;
};

struct Outcome {
  int code = -1;
  std::string out, err;  // for Output::Terminal, everything the terminal got is in `out`
  long peak_kib = 0;     // the process's peak resident memory, where the system tells it
};

Outcome batch(const BatchRun& run);
Outcome batch(const std::vector<std::string>& args);

// The hint that follows every usage error, and its whole two lines.
std::string usage_error(const std::string& what);

// The entries of check's JSON document where every entry failed (so each is
// in "failures" with its index), in list order, as the document writes them.
std::vector<std::string> listed_entries(const std::string& json);
// Names as check's JSON document writes them.
std::vector<std::string> as_json(const std::vector<std::string>& names);

// UTF-8 text as the program writes it to a file or a pipe when it has no
// console: on Windows in the OEM code page, elsewhere as it is; with
// `code_page`, in that one.
std::string written_text(const std::string& utf8, unsigned code_page = 0);

}  // namespace ti::test
