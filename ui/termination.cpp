#include "ui/termination.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <csignal>
#include <iterator>

#include "ui/traitements_images.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace ti {
namespace {

#ifndef _WIN32
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction earlier[std::size(kSignals)];
bool installed[std::size(kSignals)] = {};
// The handler writes the signal's number here; the notifier reads it on the
// user-interface thread.
int wake_pipe[2] = {-1, -1};

extern "C" void on_signal(int signal_number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1);
  errno = saved;
}
#endif

}  // namespace

TerminationRequests::TerminationRequests(Ttraitement_Images& window) : window_(window) {
  QCoreApplication::instance()->installEventFilter(this);
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
          &TerminationRequests::about_to_quit);
#ifndef _WIN32
  if (pipe(wake_pipe) != 0) return;
  for (const int end : wake_pipe) {
    fcntl(end, F_SETFD, FD_CLOEXEC);
    fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
  }
  notifier_ = new QSocketNotifier(wake_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationRequests::signalled);
  // A file size limit comes back as a failed write, shown like a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction now {};
    if (sigaction(kSignals[i], nullptr, &earlier[i]) != 0 || earlier[i].sa_handler == SIG_IGN) continue;
    now.sa_handler = on_signal;
    sigemptyset(&now.sa_mask);
    now.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
    installed[i] = sigaction(kSignals[i], &now, nullptr) == 0;
  }
#endif
}

TerminationRequests::~TerminationRequests() {
#ifndef _WIN32
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (installed[i]) sigaction(kSignals[i], &earlier[i], nullptr);
    installed[i] = false;
  }
  delete notifier_;
  for (int& end : wake_pipe) {
    if (end >= 0) close(end);
    end = -1;
  }
#endif
}

void TerminationRequests::signalled() {
#ifndef _WIN32
  unsigned char byte = 0;
  while (read(wake_pipe[0], &byte, 1) == 1) window_.request_termination(byte);
#endif
}

// Quitting while a job runs waits for the job to stop first.
bool TerminationRequests::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && window_.job_running()) {
    window_.request_termination(SIGTERM);
    return true;
  }
  return false;
}

// The desktop session ending can leave no time after this: the job is
// stopped and waited for here.
void TerminationRequests::about_to_quit() {
  if (!window_.job_running()) return;
  window_.request_termination(SIGTERM);
  window_.finish_job();
}

}  // namespace ti
