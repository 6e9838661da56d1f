// The window program as a launcher or a service starts it, with the signals
// that end it blocked: it takes them all the same, one already pending at
// once, and ends as it does when closed.
#include <QProcess>
#include <QtTest>

#include <pthread.h>
#include <signal.h>

#include "test_main.h"

class WindowSignalsTest : public QObject {
  Q_OBJECT

 private slots:
  void a_blocked_signal_still_ends_the_window_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
  }

  void a_blocked_signal_still_ends_the_window() {
    QFETCH(int, signal_number);
    // The program inherits the mask of the thread that starts it.
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, signal_number);
    QCOMPARE(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    QProcess window;
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(QStringLiteral(TI_WINDOW_EXE), {});
    const bool started = window.waitForStarted();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    QVERIFY(started);
    // Sent at once, the signal waits until the program takes it.
    QCOMPARE(kill(static_cast<pid_t>(window.processId()), signal_number), 0);
    const bool ended = window.waitForFinished(60000);
    if (!ended) {
      window.kill();
      window.waitForFinished();
    }
    QVERIFY2(ended, "the window went on with the signal pending");
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 0);
  }
};

TI_QTEST_MAIN(WindowSignalsTest)
#include "window_signals_test.moc"
