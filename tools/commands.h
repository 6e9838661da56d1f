#pragma once
// The commands of traitement-images-batch, run in the calling process.
#include <string>
#include <vector>

namespace cli {

// Runs what the arguments (the program's name left out) ask for and gives
// the exit status; what it prints goes through the console (console.h).
int run(const std::vector<std::string>& args);

}  // namespace cli
