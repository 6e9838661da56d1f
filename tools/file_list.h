#pragma once
// What the paths named on the command line are, and the list they make.
#include <string>
#include <system_error>
#include <vector>

#include "tools/command_line.h"

namespace cli {

// What a path names, as far as the system can tell, and when nothing, why.
struct PathState {
  enum Kind {
    Folder,
    File,
    Missing,      // nothing of that name, or a file where a folder on the way should be
    Unreachable,  // the system cannot tell: `reason` says why
  };
  Kind kind = Missing;
  // Unreachable: why; Missing: why, when a file is on the way or a link leads nowhere.
  std::string reason;
  // Missing: the link of that name that leads nowhere, and where it leads.
  bool dangling_link = false;
  std::string link_target;
};
PathState path_state(const std::string& path);

// The list, in command-line order. A --scan that names no folder is bad
// usage: scanning it would give an empty list, and a job on that would
// replace good images with blank ones.
std::vector<std::string> build_list(const Request& r);

}  // namespace cli
