#include "ui/termination.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <csignal>

#include "ui/traitements_images.h"

namespace ti {

TerminationRequests::TerminationRequests(Ttraitement_Images& window) : window_(window) {
  QCoreApplication::instance()->installEventFilter(this);
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
          &TerminationRequests::about_to_quit);
  if (signals_.fd() < 0) return;
  notifier_ = new QSocketNotifier(signals_.fd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationRequests::signalled);
}

TerminationRequests::~TerminationRequests() { delete notifier_; }

void TerminationRequests::signalled() {
  for (const int signal_number : signals_.take()) window_.request_termination(signal_number);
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
