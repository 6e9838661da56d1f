#pragma once
// The process's requests to end, handed to the window's request_termination:
// SIGINT, SIGTERM and SIGHUP where the system has them, as SignalPipe hears
// them, and the desktop session ending or the application being told to
// quit while a job runs. One watcher at a time; the signals' earlier
// handling comes back when it goes.
#include <QObject>

#include "core/jobs/interrupt.h"

class QSocketNotifier;
class Ttraitement_Images;

namespace ti {

class TerminationRequests : public QObject {
 public:
  explicit TerminationRequests(Ttraitement_Images& window);
  ~TerminationRequests() override;
  TerminationRequests(const TerminationRequests&) = delete;
  TerminationRequests& operator=(const TerminationRequests&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void signalled();
  void about_to_quit();

  Ttraitement_Images& window_;
  SignalPipe signals_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace ti
