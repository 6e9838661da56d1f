#pragma once
// Every failure a user can see is an Error carrying its exact message; the
// messages are made here and nowhere else.
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace ti {

// The message is the one the window shows. A terse one may carry its cause
// in plain words (the step of the job that explains it, the field of a
// header, the size of a short file), which the command line prints after
// it and the window leaves out.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
  Error(const std::string& message, const std::string& cause);
  // Empty when the message says it all.
  const std::string& cause() const;

 private:
  // Shared, so that copying the error cannot throw.
  std::shared_ptr<const std::string> cause_;
};

// A text that does not read as a number.
class ConvertError : public Error {
 public:
  using Error::Error;
};

// The status captions of a batch job, and its closing message.
extern const char kStatusProgress[];
extern const char kStatusSaving[];
extern const char kDoneMessage[];

// What the user is shown for `error`: its message, or "Out of memory" for a
// failed allocation, which carries none. Needs no memory of its own.
const char* user_message(const std::exception& error);

// Why a run stopped at a signal: "Interrupted (SIGINT)".
std::string interrupted_text(int signal_number);

// The system's wording for an errno value.
std::string system_reason(int errno_value);
// The system's wording for the failure the C runtime reported last: on
// Windows the system's own error code behind errno, where it left one.
std::string last_system_reason();
// What the system says when a folder is opened as a file.
std::string folder_as_file_reason();
#ifdef _WIN32
// The system's wording for a Windows error code, in UTF-8, without the
// final full stop (as strerror has none).
std::string windows_reason(unsigned long code);
#endif

ConvertError not_an_integer(const std::string& text, const std::string& cause = {});
Error cannot_open_file(const std::string& path, const std::string& reason);
Error cannot_create_file(const std::string& path, const std::string& reason);
Error stream_read_error();
Error stream_write_error();
Error bitmap_not_valid();
Error system_error(int code, const std::string& reason);
// system_error with the system's own code and wording for a shortage of memory.
Error out_of_memory();
Error out_of_resources();

// What the window's controls raise: a folder or drive that cannot be opened
// (`code` is the system's error number), a list position that holds no entry
// (-1 for none selected), a list that cannot take one more entry.
Error io_error(int code);
Error list_index_out_of_bounds(int index);
Error unable_to_insert_line();

// Why a quadrant folder is missing: making it failed, for `reason`.
std::string quadrant_folder_not_made(const std::string& path, const std::string& reason);

}  // namespace ti
