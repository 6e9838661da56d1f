#pragma once
// The program's icon, drawn at build time at every size the systems ask for
// and built into the program: the title bar, the task bar and the message
// boxes show it.
#include <QIcon>

namespace ti {

// Every size the program holds, each its own picture.
QIcon program_icon();

}  // namespace ti
