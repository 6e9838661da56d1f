#include "core/messages.h"

#include <cstring>

namespace ti {

std::string system_reason(int errno_value) { return std::strerror(errno_value); }

ConvertError not_an_integer(const std::string& text) {
  return ConvertError("'" + text + "' is not a valid integer value");
}

Error cannot_open_file(const std::string& path, const std::string& reason) {
  return Error("Cannot open file \"" + path + "\". " + reason);
}

Error cannot_create_file(const std::string& path, const std::string& reason) {
  return Error("Cannot create file \"" + path + "\". " + reason);
}

Error stream_read_error() { return Error("Stream read error"); }
Error stream_write_error() { return Error("Stream write error"); }
Error bitmap_not_valid() { return Error("Bitmap image is not valid"); }

Error system_error(int code, const std::string& reason) {
  return Error("System Error.  Code: " + std::to_string(code) + ".\n" + reason);
}

Error out_of_resources() { return Error("Out of system resources"); }

Error io_error(int code) { return Error("I/O error " + std::to_string(code)); }

Error list_index_out_of_bounds(int index) {
  return Error("List index out of bounds (" + std::to_string(index) + ")");
}

Error unable_to_insert_line() { return Error("Unable to insert a line"); }

}  // namespace ti
