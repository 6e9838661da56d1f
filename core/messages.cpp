/*
 * Builds the text of each failure in two forms, one with names as given and one with them escaped
 * for a terminal, and turns a caught exception or a system error code into words. The factories
 * that quote a name run one wording twice through naming(), once with the raw name and once with
 * printable_name() of it. That function steps through the bytes with utf8_character_length(),
 * which is_utf8() uses too. Reasons come from strerror, or on Windows from windows_reason() for
 * the system's own codes.
 */
#include "core/messages.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <stdlib.h>
#include <windows.h>
#endif

namespace ti {

Error::Error(const std::string& message, const std::string& printable)
    : std::runtime_error(message),
      texts_(std::make_shared<const Texts>(Texts{message, printable, {}, {}, {}})) {}

// The base is copied from `error`, so what() still gives the terse message. Only the message of
// `cause` is taken: a cause it carries itself is dropped, as are any cause and subject `error`
// already had.
Error::Error(const Error& error, const Error& cause, const std::string& subject)
    : std::runtime_error(error),
      texts_(std::make_shared<const Texts>(
          Texts{error.message(), error.printable(), cause.message(), cause.printable(), subject})) {}

// These constants have external linkage only because the header declares them extern first; a
// const at namespace scope is otherwise private to its source file.
const char kStatusProgress[] = "Avancement";
const char kStatusSaving[] = "Enregistrement...";
const char kDoneMessage[] = "Traitement Terminé";

const char* user_message(const std::exception& error) {
  // The pointer form of dynamic_cast yields null for another type instead of throwing. The text
  // returned may belong to `error`, so it must not be kept longer than the exception.
  return dynamic_cast<const std::bad_alloc*>(&error) ? "Out of memory" : error.what();
}

const char* current_user_message() noexcept {
  try {
    // Rethrows the exception being handled to find its type; with none being handled, this ends
    // the program through std::terminate.
    throw;
  } catch (const std::exception& e) {
    return user_message(e);
  } catch (...) {
    return "Unknown error";
  }
}

std::string current_printable_message() {
  try {
    throw;
  } catch (const Error& e) {
    // Error has to be caught ahead of the general case, because its printable form escapes just
    // the names, while the other branch escapes the whole message, line breaks included.
    return e.printable();
  } catch (...) {
    return printable_name(current_user_message());
  }
}

std::string printable_name(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  const auto octal = [&](unsigned char c) {
    // Three digits every time, so a digit that follows in the name cannot be read as part of the
    // escape: 0x1B gives 0, 3, 3, hence \033. The array has no closing NUL, so its size is passed
    // to append.
    const char digits[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + (c >> 3 & 7)),
                           static_cast<char>('0' + (c & 7))};
    shown.append(digits, sizeof digits);
  };
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const std::size_t n = utf8_character_length(name, i);
    if (n == 0) {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    } else if (c >= 0x20 && c != 0x7F && !(c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0)) {
      shown.append(name, i, n);
    } else {
      // A C0 control, DEL, or a C1 control (U+0080 to U+009F, 0xC2 then 0x80 to 0x9F).
      static constexpr char kNamed[] = "abtnvfr";
      if (c >= 7 && c <= 13) {
        shown += '\\';
        shown += kNamed[c - 7];
      } else {
        // Each byte is escaped on its own, so U+0085, stored as 0xC2 0x85, shows as \302\205.
        for (std::size_t k = 0; k < n; ++k) octal(static_cast<unsigned char>(name[i + k]));
      }
    }
    // After an invalid byte only that byte is skipped, so a good character right behind it is
    // still recognised.
    i += n == 0 ? 1 : n;
  }
  return shown;
}

// `at` must be below text.size(), since the first byte is read unchecked. For 0xC3 0xA9 the lead
// gives n = 2 and value 3, the next byte makes it 3 << 6 | 0x29 = 0xE9, and 2 is returned.
std::size_t utf8_character_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(at);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t least = 0, value = 0;
  // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upwards only values beyond U+10FFFF,
  // so they leave n at 0 like a continuation byte.
  if (c >= 0xC2 && c <= 0xDF)
    n = 2, least = 0x80, value = c & 0x1Fu;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3, least = 0x800, value = c & 0x0Fu;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4, least = 0x10000, value = c & 0x07u;
  // Checked before the loop, which reads up to text[at + n - 1].
  if (n == 0 || at + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(at + k) & 0x3Fu);
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  // The lead byte alone does not settle it: 0xE0 0x80 0x80 decodes to 0, under the least of 0x800,
  // and 0xED 0xA0 0x80 to the surrogate 0xD800.
  return value >= least && value <= 0x10FFFF && !surrogate ? n : 0;
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_character_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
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

std::string system_reason(const std::error_code& error) {
#ifdef _WIN32
  // Only codes of the system category are Windows codes; those of other categories are worded as
  // errno values below.
  if (error.category() == std::system_category())
    return windows_reason(static_cast<unsigned long>(error.value()));
#endif
  return system_reason(error.value());
}

#ifdef _WIN32
std::string windows_reason(unsigned long code) {
  wchar_t text[1024];
  // Without FORMAT_MESSAGE_IGNORE_INSERTS, placeholders such as %1 in a system text would call for
  // arguments, and none are passed.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           static_cast<DWORD>(std::size(text)), nullptr);
  // The system's texts end in a full stop and a line break; strerror's have
  // neither, and the error box adds the full stop.
  while (n > 0 && (text[n - 1] <= L' ' || text[n - 1] == L'.')) --n;
  if (n == 0) return "Error " + std::to_string(code);
  // The first call only measures. The length is given explicitly, so no closing NUL is counted or
  // written into the string.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

// Call it straight after the failure, as a later runtime call may overwrite both values.
std::string last_system_reason() { return _doserrno != 0 ? windows_reason(_doserrno) : system_reason(errno); }

std::string folder_as_file_reason() { return windows_reason(ERROR_ACCESS_DENIED); }
#else
std::string last_system_reason() { return system_reason(errno); }

std::string folder_as_file_reason() { return system_reason(EISDIR); }
#endif

#ifdef _WIN32
std::string invalid_name_reason() { return windows_reason(ERROR_INVALID_NAME); }
#else
std::string invalid_name_reason() { return system_reason(EINVAL); }
#endif

namespace {

// A message with one name in it: as it stands, and as a terminal shows it.
template <class Made = Error, class Text>
Made naming(const std::string& name, const Text& text) {
  // Only the name is escaped; whatever else the wording adds, such as a reason, reads the same in
  // both forms.
  return Made(text(name), text(printable_name(name)));
}

}  // namespace

Error invalid_file_name(const std::string& path) {
  return naming(
      path, [](const std::string& p) { return "Invalid file name \"" + p + "\". " + invalid_name_reason(); });
}

ConvertError not_an_integer(const std::string& text, const std::string& cause) {
  const auto error = naming<ConvertError>(
      text, [](const std::string& t) { return "'" + t + "' is not a valid integer value"; });
  // The result stays a ConvertError, so handlers for that type still catch it once a cause is
  // attached.
  return cause.empty() ? error : ConvertError(error, Error(cause, printable_name(cause)));
}

Error cannot_open_file(const std::string& path, const std::string& reason) {
  return naming(path, [&](const std::string& p) { return "Cannot open file \"" + p + "\". " + reason; });
}

Error cannot_create_file(const std::string& path, const std::string& reason) {
  return naming(path, [&](const std::string& p) { return "Cannot create file \"" + p + "\". " + reason; });
}

Error stream_read_error() { return Error("Stream read error"); }
Error stream_write_error() { return Error("Stream write error"); }

Error stream_write_error(const std::string& path, const std::string& reason) {
  // The inner call picks the overload without parameters, so this does not recurse. The path goes
  // into the subject as it stands, unescaped.
  return Error(stream_write_error(), Error(reason), path);
}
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

Error cannot_read_folder(const std::string& path, const std::string& reason) {
  return naming(path, [&](const std::string& p) { return "Cannot read folder \"" + p + "\". " + reason; });
}

Error folder_gone(const std::string& path) {
  return naming(path, [](const std::string& p) {
    return "the folder '" + p + "' is gone: it was removed during the run";
  });
}

Error cannot_make_folder(const std::string& what, const std::string& path, const std::string& reason) {
  // `what` enters both forms unescaped, so it should be fixed words and not a name.
  return naming(path,
                [&](const std::string& p) { return "cannot make " + what + " '" + p + "': " + reason; });
}

Error quadrant_folder_not_made(const std::string& path, const std::string& reason) {
  return cannot_make_folder("the quadrant folder", path, reason);
}

}  // namespace ti
