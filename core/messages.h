#pragma once
// Every failure the jobs, the bitmap reader, the file services and the
// window's controls raise is an Error carrying its exact message, made
// here and nowhere else; so are the jobs' captions and closing message.
// The command line's own texts (its usage errors, help, report and bar)
// are made in tools/.
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace ti {

// The message as the window shows it; beside it, the same with the names in
// it as printable_name() shows them, for a terminal or a log. A terse message
// may carry its cause in plain words (the step of the job that explains it,
// the field of a header, the size of a short file, the system's reason),
// which the command line prints after it and the window leaves out.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : Error(message, message) {}
  Error(const std::string& message, const std::string& printable);
  // `error` explained by `cause`. `subject`: the file the failure is about,
  // when the message does not name it and it is not the entry the job was
  // at (the file written).
  Error(const Error& error, const Error& cause, const std::string& subject = {});
  // The whole message: what() ends at a NUL byte, which a name in it may hold.
  const std::string& message() const noexcept { return texts_->message; }
  const std::string& printable() const noexcept { return texts_->printable; }
  // Empty when the message says it all.
  const std::string& cause() const noexcept { return texts_->cause; }
  const std::string& printable_cause() const noexcept { return texts_->printable_cause; }
  const std::string& subject() const noexcept { return texts_->subject; }

 private:
  struct Texts {
    std::string message, printable, cause, printable_cause, subject;
  };
  // Shared, so that copying the error cannot throw.
  std::shared_ptr<const Texts> texts_;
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
// The same for the exception being handled, whatever its type: "Unknown
// error" for one that is no std::exception. Only inside a catch block.
const char* current_user_message() noexcept;
// The same for a terminal or a log: an Error's printable form, any other
// message with its control bytes escaped.
std::string current_printable_message();

// A name as a terminal or a log shows it: control bytes and bytes that are
// not UTF-8 escaped as GNU tools quote them (\r, \033, \xff), so that no
// name can move the cursor or pass for another. Printable names show as
// they are.
std::string printable_name(std::string_view name);

// Why a run stopped at a signal: "Interrupted (SIGINT)".
std::string interrupted_text(int signal_number);

// The system's wording for an errno value.
std::string system_reason(int errno_value);
// The same for a failure the file system library reported (on Windows the
// system's own text for its own error codes).
std::string system_reason(const std::error_code& error);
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

// The length of the UTF-8 character that starts at text[at]; 0 when the byte
// there starts none (a stray continuation byte, an overlong form, a
// surrogate, a value beyond U+10FFFF, a character cut short).
std::size_t utf8_character_length(std::string_view text, std::size_t at);
bool is_utf8(std::string_view text);

// Why a text can name no file: it holds a NUL byte, or on Windows it is not
// UTF-8 (the file system's names are UTF-16 there).
std::string invalid_name_reason();
Error invalid_file_name(const std::string& path);

// `cause`: which step of reading a name failed, and what it found there.
ConvertError not_an_integer(const std::string& text, const std::string& cause = {});
Error cannot_open_file(const std::string& path, const std::string& reason);
Error cannot_create_file(const std::string& path, const std::string& reason);
Error stream_read_error();
Error stream_write_error();
// "Stream write error" while writing `path`, for `reason` (No space left on
// device, Disk quota exceeded, ...), which the command line shows too.
Error stream_write_error(const std::string& path, const std::string& reason);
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

// A folder whose entries cannot be listed (no right to read it, or its
// listing broke off), for `reason`.
Error cannot_read_folder(const std::string& path, const std::string& reason);
// Why a file cannot be made in a folder held since the run began.
Error folder_gone(const std::string& path);

// Why a quadrant folder is missing: making it failed, for `reason`.
Error quadrant_folder_not_made(const std::string& path, const std::string& reason);
// A folder the command line was to make, which `what` names ("the save
// folder"), could not be made, for `reason`.
Error cannot_make_folder(const std::string& what, const std::string& path, const std::string& reason);

}  // namespace ti
