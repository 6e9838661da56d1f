/*
 * Runs the batch program as a child process and returns its exit code and what it wrote. batch()
 * puts the input and stream files in a temporary folder, sends standard output where the BatchRun
 * asks, waits for the child, and lets read_outputs fetch the files once it has ended. The POSIX
 * half sets the child up between fork and exec; the Windows half hands it inheritable handles. The
 * small functions beside it build the texts that tests compare with those results.
 */
#include "cli/batch_runner.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "core/files/paths.h"
#include "support/test_support.h"
#include "tools/check_report.h"

namespace ti::test {

std::string usage_error(const std::string& what) {
  return std::string("traitement-images-batch: ") + what + kNewline +
         "Try 'traitement-images-batch --help'." + kNewline;
}

Outcome batch(const std::vector<std::string>& args) { return batch(BatchRun{args}); }

// Searches for index 0, 1, 2 and so on until one is absent, so the entries come back in index
// order. Each is the raw JSON between "entry" and "message", quotes and escapes included; as_json
// brings plain names to a form comparable with it.
std::vector<std::string> listed_entries(const std::string& json) {
  std::vector<std::string> entries;
  for (int i = 0;; ++i) {
    const std::string head = "{\"index\": " + std::to_string(i) + ", \"entry\": ";
    const std::size_t at = json.find(head);
    if (at == std::string::npos) return entries;
    const std::size_t end = json.find(", \"message\"", at);
    entries.push_back(json.substr(at + head.size(), end - at - head.size()));
  }
}

std::vector<std::string> as_json(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) out.push_back(cli::json_string(n));
  return out;
}

namespace {

// What the run wrote on standard error, and on standard output when that
// went to its file.
void read_outputs(Outcome& r, const BatchRun& run, const std::string& out, const std::string& err) {
  const Bytes e = read_file(err);
  r.err.assign(e.begin(), e.end());
  // In the other modes there is no such file, and text already read from a terminal must stay in
  // r.out.
  if (run.output == Output::File) {
    const Bytes o = read_file(out);
    r.out.assign(o.begin(), o.end());
  }
}

}  // namespace

#ifdef _WIN32
// Goes from UTF-8 through UTF-16 to the code page, where 0 selects the system's OEM page. The
// first conversion only measures; as the length is passed explicitly, n counts no terminating
// null.
std::string written_text(const std::string& utf8, unsigned code_page) {
  const UINT page = code_page != 0 ? code_page : GetOEMCP();
  const std::wstring wide = fs_path(utf8).native();
  const int n =
      WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}
#else
std::string written_text(const std::string& utf8, unsigned) { return utf8; }
#endif

#ifndef _WIN32
namespace {

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return text;  // end, or EIO once the terminal's last user is gone
  }
}

// What user nobody can reach of what a run as nobody needs, the program and
// a sanitizer's suppressions file: copies in a folder open to all, since the
// trees they lie in may be in one only their owner may enter.
std::string open_to_all(const std::string& file) {
  namespace fs = std::filesystem;
  // One folder serves every call until the test program ends, so a file is copied once. Copies are
  // known by file name alone: two files wanted here need different names.
  static const TempDir folder;
  const fs::path copy = folder.path() / fs_path(file).filename();
  if (!fs::exists(copy)) {
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(folder.path(), open);
    fs::copy_file(fs_path(file), copy);
    fs::permissions(copy, open);
  }
  return utf8_path(copy);
}

// The environment with each suppressions file a sanitizer's options name
// replaced by its copy.
std::vector<std::string> environment_for_nobody() {
  const std::string option = "suppressions=";
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    const std::size_t at = entry.find(option);
    if (name.ends_with("SAN_OPTIONS") && at != std::string::npos) {
      // For "LSAN_OPTIONS=suppressions=/a/s.txt:x=1", at is 13 and first is 26; the colon at 34
      // gives size 8, so just "/a/s.txt" is replaced. Without a colon the path runs to the end of
      // the entry.
      const std::size_t first = at + option.size();
      const std::size_t size = std::min(entry.find(':', first), entry.size()) - first;
      entry.replace(first, size, open_to_all(entry.substr(first, size)));
    }
    environment.push_back(entry);
  }
  return environment;
}

}  // namespace

Outcome batch(const BatchRun& run) {
  TempDir dir;
  const std::string out = dir.file("out"), err = dir.file("err"), in = dir.file("in");
  write_file(in, Bytes(run.input.begin(), run.input.end()));
  int pipe_ends[2] = {-1, -1};
  if (run.output == Output::BrokenPipe) {
    if (pipe(pipe_ends) != 0) return {};
    close(pipe_ends[0]);  // nobody will read
  }
  int terminal = -1;
  std::string terminal_name;
  if (run.output == Output::Terminal) {
    // O_NOCTTY keeps the new terminal from becoming the test's own controlling terminal. It must
    // be granted and unlocked before the child can open its other side.
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
    terminal_name = ptsname(terminal);
  }
  // Only root can become another user; for anyone else the request is ignored and the run keeps
  // the current user.
  const bool as_nobody = run.as_nobody && geteuid() == 0;
  const std::string program = as_nobody ? open_to_all(TI_BATCH_EXE) : TI_BATCH_EXE;
  std::vector<char*> argv{const_cast<char*>(TI_BATCH_EXE)};
  for (const auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // envp and argv hold bare pointers, so the strings behind them must live until exec. They are
  // built before the fork, leaving the child only system calls to make.
  const std::vector<std::string> environment =
      as_nobody ? environment_for_nobody() : std::vector<std::string>();
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    // As a shell starts it: a reader that goes away would end it, unless it
    // says otherwise itself.
    signal(SIGPIPE, SIG_DFL);
    // The stream files are opened before the change of user, while the child still has the test's
    // rights to its folder.
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(e, 2);
    dup2(open(in.c_str(), O_RDONLY), 0);
    switch (run.output) {
      case Output::File: dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1); break;
      // Opening this device works, but each write to it fails as on a full disk.
      case Output::Full: dup2(open("/dev/full", O_WRONLY), 1); break;
      case Output::Closed: close(1); break;
      case Output::BrokenPipe: dup2(pipe_ends[1], 1); break;
      case Output::Terminal: {
        setsid();
        const int t = open(terminal_name.c_str(), O_RDWR);
        winsize size{};
        // A fixed size, so that output fitted to the terminal's width does not vary between runs.
        size.ws_row = 24;
        size.ws_col = 100;
        ioctl(t, TIOCSWINSZ, &size);
        dup2(t, 1);
        dup2(t, 2);
        break;
      }
    }
    if (run.file_size_limit > 0) {
      // The limit's signal ignored, a write beyond it fails as on a full disk.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(run.file_size_limit), static_cast<rlim_t>(run.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The user goes last: once it is given up, the process may no longer change its groups.
    if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(125);
    if (!run.folder.empty() && chdir(run.folder.c_str()) != 0) _exit(126);
    if (as_nobody)
      execve(program.c_str(), argv.data(), envp.data());
    else
      execv(program.c_str(), argv.data());
    // Reached only when exec fails. _exit skips the exit handlers and buffered output inherited
    // from the test; 125, 126 and 127 tell which step failed.
    _exit(127);
  }
  if (pipe_ends[1] >= 0) close(pipe_ends[1]);
  Outcome r;
  if (terminal >= 0) {
    // Read before waiting: a child that filled the terminal's buffer would block, and the wait
    // would never end.
    r.out = read_all(terminal);
    close(terminal);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  // A death by signal is reported as shells do: SIGPIPE, 13, gives 141.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  r.peak_kib = usage.ru_maxrss;
  read_outputs(r, run, out, err);
  return r;
}
#else
namespace {

// One argument quoted as the program's command-line parser reads it back:
// backslashes double only before a quote.
std::wstring quoted(const std::wstring& arg) {
  // The argument a\"b has one backslash before its quote, so three are written there. Trailing
  // backslashes are doubled too, or the last would escape the closing quote.
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The program's path as this system takes it. Built here for Wine, it is a
// Unix path, and drive Z: is the Unix root there.
std::wstring batch_program() {
  std::string path = TI_BATCH_EXE;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return fs_path(path).native();
}

}  // namespace

Outcome batch(const BatchRun& run) {
  TempDir dir;
  const std::string out = dir.file("out"), err = dir.file("err"), in = dir.file("in");
  write_file(in, Bytes(run.input.begin(), run.input.end()));
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const auto create = [&](const std::string& path) {
    return CreateFileW(fs_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0,
                       nullptr);
  };
  HANDLE o = INVALID_HANDLE_VALUE;
  switch (run.output) {
    case Output::File: o = create(out); break;
    case Output::BrokenPipe: {
      HANDLE reading = nullptr;
      if (!CreatePipe(&reading, &o, &inherited, 0)) return {};
      // Closed before the child starts, since this end is inheritable as well and the child would
      // otherwise hold a reader itself.
      CloseHandle(reading);  // nobody will read
      break;
    }
    default:  // Closed: no handle at all
      break;
  }
  const HANDLE e = create(err);
  const HANDLE i =
      CreateFileW(fs_path(in).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = i;
  startup.hStdOutput = o;
  startup.hStdError = e;
  const std::wstring program = batch_program();
  // The command line starts with the program, which the child sees as its argument 0.
  // CreateProcessW may write into this buffer, so it cannot be a constant.
  std::wstring command = quoted(program);
  for (const auto& a : run.args) command += L" " + quoted(fs_path(a).native());
  const std::wstring folder = run.folder.empty() ? std::wstring() : fs_path(run.folder).native();
  PROCESS_INFORMATION process{};
  Outcome r;
  DWORD flags = CREATE_NO_WINDOW;
  UINT page_before = 0;
  if (run.console_code_page != 0) {
    if (GetConsoleOutputCP() == 0) {
      // One the program can share; Wine may hold the place of one already.
      FreeConsole();
      AllocConsole();
    }
    // The code page belongs to the console the test shares with the child, so the old one is kept
    // and put back after the run. Flags become 0 because CREATE_NO_WINDOW would keep the child off
    // that console.
    page_before = GetConsoleOutputCP();
    if (!SetConsoleOutputCP(run.console_code_page)) return {};
    flags = 0;
  }
  if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                     folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) r.code = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (page_before != 0) SetConsoleOutputCP(page_before);
  // The test's own writing handles are closed before read_outputs opens the files.
  if (o != INVALID_HANDLE_VALUE) CloseHandle(o);
  CloseHandle(e);
  CloseHandle(i);
  read_outputs(r, run, out, err);
  return r;
}
#endif

}  // namespace ti::test
