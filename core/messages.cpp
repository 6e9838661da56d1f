#include "core/messages.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <new>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <stdlib.h>
#include <windows.h>
#endif

namespace ti {

Error::Error(const std::string& message, const std::string& cause)
    : std::runtime_error(message),
      cause_(cause.empty() ? nullptr : std::make_shared<const std::string>(cause)) {}

const std::string& Error::cause() const {
  static const std::string none;
  return cause_ ? *cause_ : none;
}

const char kStatusProgress[] = "Avancement";
const char kStatusSaving[] = "Enregistrement...";
const char kDoneMessage[] = "Traitement Terminé";

const char* user_message(const std::exception& error) {
  return dynamic_cast<const std::bad_alloc*>(&error) ? "Out of memory" : error.what();
}

std::string interrupted_text(int signal_number) {
  std::string name;
  switch (signal_number) {
    case SIGINT: name = "SIGINT"; break;
    case SIGTERM: name = "SIGTERM"; break;
#ifndef _WIN32
    case SIGHUP: name = "SIGHUP"; break;
#endif
    default: name = "signal " + std::to_string(signal_number);
  }
  return "Interrupted (" + name + ")";
}

std::string system_reason(int errno_value) { return std::strerror(errno_value); }

#ifdef _WIN32
std::string windows_reason(unsigned long code) {
  wchar_t text[1024];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           static_cast<DWORD>(std::size(text)), nullptr);
  // The system's texts end in a full stop and a line break; strerror's have
  // neither, and the error box adds the full stop.
  while (n > 0 && (text[n - 1] <= L' ' || text[n - 1] == L'.')) --n;
  if (n == 0) return "Error " + std::to_string(code);
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string last_system_reason() { return _doserrno != 0 ? windows_reason(_doserrno) : system_reason(errno); }

std::string folder_as_file_reason() { return windows_reason(ERROR_ACCESS_DENIED); }
#else
std::string last_system_reason() { return system_reason(errno); }

std::string folder_as_file_reason() { return system_reason(EISDIR); }
#endif

ConvertError not_an_integer(const std::string& text, const std::string& cause) {
  return ConvertError("'" + text + "' is not a valid integer value", cause);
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

Error out_of_memory() {
#ifdef _WIN32
  return system_error(ERROR_NOT_ENOUGH_MEMORY, windows_reason(ERROR_NOT_ENOUGH_MEMORY));
#else
  return system_error(ENOMEM, system_reason(ENOMEM));
#endif
}

Error out_of_resources() { return Error("Out of system resources"); }

Error io_error(int code) { return Error("I/O error " + std::to_string(code)); }

Error list_index_out_of_bounds(int index) {
  return Error("List index out of bounds (" + std::to_string(index) + ")");
}

Error unable_to_insert_line() { return Error("Unable to insert a line"); }

std::string quadrant_folder_not_made(const std::string& path, const std::string& reason) {
  return "cannot make the quadrant folder '" + path + "': " + reason;
}

}  // namespace ti
