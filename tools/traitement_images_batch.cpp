// The batch operations from a terminal: the same runs as the window's
// buttons, on a list built from the command line, and `check`, which tells
// what they would do.
#include <cstdio>

#include "core/messages.h"
#include "tools/commands.h"
#include "tools/console.h"

int main(int argc, char** argv) {
  try {
    cli::prepare_standard_streams();
    return cli::finish(cli::run(cli::arguments(argc, argv)));
  } catch (...) {
    // What run() could not even report (no memory for the arguments): said
    // without making anything.
    std::fputs(cli::kProgram, stderr);
    std::fputs(": ", stderr);
    std::fputs(ti::current_user_message(), stderr);
    std::fputs("\n", stderr);
    return cli::kExitFailed;
  }
}
