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

}  // namespace ti::test
