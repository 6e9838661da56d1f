#pragma once
// The failures the window's controls raise themselves, with the wording the
// user sees; the batch operations' own messages are made in the core.
#include "core/messages.h"

namespace ti {

// A folder or drive that cannot be opened; `code` is the system's error number.
Error io_error(int code);
// A position that no entry of a list holds, -1 for "no entry selected".
Error list_index_out_of_bounds(int index);
// A list that cannot take one more entry.
Error unable_to_insert_line();

}  // namespace ti
