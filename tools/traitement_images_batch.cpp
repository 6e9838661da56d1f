// The batch operations from a terminal: the same runs as the window's
// buttons, on a list built from the command line, and `check`, which tells
// what they would do.
#include "tools/commands.h"
#include "tools/console.h"

int main(int argc, char** argv) {
  cli::prepare_standard_streams();
  return cli::finish(cli::run(cli::arguments(argc, argv)));
}
