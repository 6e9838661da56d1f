/*
 * Builds the Error values with their numbers in decimal; throwing them is left to the callers.
 */
#include "ui/control_errors.h"

#include <string>

namespace ti {

Error io_error(int code) { return Error("I/O error " + std::to_string(code)); }

Error list_index_out_of_bounds(int index) {
  return Error("List index out of bounds (" + std::to_string(index) + ")");
}

Error unable_to_insert_line() { return Error("Unable to insert a line"); }

}  // namespace ti
