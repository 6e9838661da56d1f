// The window while a batch job runs: painted, taking no input, refusing to
// close; the job's calls of the window made on the window's thread in the
// job's order; errors after the job; requests to end the program.
#include <QCheckBox>
#include <QCloseEvent>
#include <QPushButton>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>

#include "core/jobs/interrupt.h"
#include "core/jobs/job.h"
#include "core/messages.h"
#include "test_main.h"
#include "ui/auto_size_label.h"
#include "ui/directory_list_box.h"
#include "ui/drives.h"
#include "ui/gui_calls.h"
#include "ui/list_box.h"
#include "ui/progress_bar.h"
#include "ui/termination.h"
#include "ui/traitements_images.h"
#include "ui_test_support.h"

namespace {

using namespace std::chrono_literals;
using ti::test::tell;
using ti::test::wait_until;
using Progress = std::pair<int, int>;  // maximum, position

// Counts the paints a widget gets, from any thread's point of view.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget& widget) : widget_(widget) { widget_.installEventFilter(this); }
  ~PaintWatch() override { widget_.removeEventFilter(this); }
  std::atomic<int> paints{0};

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      tell();
    }
    return false;
  }

 private:
  QWidget& widget_;
};

// A job of many files that goes on until it is asked to stop: one step a
// file, each waited for on the window's thread, which meanwhile takes the
// request. Not asked within 10 s, it ends as a job nobody stopped.
void stoppable_job(ti::JobView& window, std::atomic<bool>& started) {
  window.set_progress_max(100000);
  started = true;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    ti::throw_if_interrupted();
    window.step_progress();
    window.progress_max();
  }
}

// A signal ignored when the program started stays ignored.
bool signal_ignored([[maybe_unused]] int signal_number) {
#ifndef _WIN32
  struct sigaction now {};
  return sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
#else
  return false;
#endif
}

QPoint centre_in_window(QWidget& control) { return control.mapTo(control.window(), control.rect().center()); }

}  // namespace

class WindowJobTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ti::test::TempDir> folder_;
  std::unique_ptr<Ttraitement_Images> window_;
  std::optional<ti::test::WindowControls> controls_;

 private slots:
  void init() {
    folder_ = std::make_unique<ti::test::TempDir>();
    ti::change_current_folder(folder_->str());
    window_ = std::make_unique<Ttraitement_Images>();
    controls_.emplace(*window_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    controls_->liste->add_line("a");
    controls_->liste->add_line("b");
    controls_->liste->setFocus();
  }
  void cleanup() {
    controls_.reset();
    window_.reset();
    folder_.reset();
    ti::clear_interrupt();
  }

  // The window system's clicks, keys and close requests, and events sent to
  // the controls directly, all come to nothing while the job runs, and are
  // not kept for after it.
  void input_during_a_job_comes_to_nothing() {
    Ttraitement_Images& w = *window_;
    int clicks = 0;
    for (QPushButton* button : {controls_->Button1, controls_->renommer, controls_->Trier, controls_->Button3,
                                controls_->Button4, controls_->Button6})
      connect(button, &QPushButton::clicked, this, [&clicks] { ++clicks; });
    controls_->liste->setCurrentRow(0);
    QWidget* const focus = QApplication::focusWidget();
    std::atomic<bool> tried{false};
    bool closed = true, close_accepted = true;
    QTimer::singleShot(0, this, [&] {
      QWindow* handle = w.windowHandle();
      QTest::mouseClick(handle, Qt::LeftButton, {}, centre_in_window(*controls_->Button6));
      QTest::mouseClick(handle, Qt::LeftButton, {}, centre_in_window(*controls_->ck_image1));
      QTest::mouseDClick(handle, Qt::LeftButton, {}, centre_in_window(*controls_->Directory));
      QTest::keyClick(handle, Qt::Key_Tab);
      QTest::keyClick(handle, Qt::Key_Down);
      QTest::keyClick(handle, Qt::Key_Space);
      QTest::keyClick(handle, Qt::Key_Return);
      for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent mouse(type, QPointF(controls_->ck_image2->rect().center()),
                          QPointF(controls_->ck_image2->mapToGlobal(controls_->ck_image2->rect().center())),
                          Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(controls_->ck_image2, &mouse);
      }
      QTest::keyClick(controls_->Button4, Qt::Key_Space);
      QTest::keyClick(controls_->Button4, Qt::Key_Enter, Qt::KeypadModifier);
      QTest::keyClick(controls_->liste, Qt::Key_Down);
      QCloseEvent close;
      QCoreApplication::sendEvent(handle, &close);
      close_accepted = close.isAccepted();
      closed = w.close();
      tried = true;
      tell();
    });
    w.run_job([&](ti::JobView& window) {
      window.set_progress_max(1);
      wait_until([&] { return tried.load(); });
      window.step_progress();
    });
    QVERIFY(tried);
    QCOMPARE(clicks, 0);
    QVERIFY(!closed);
    QVERIFY(!close_accepted);
    QVERIFY(w.isVisible());
    QCOMPARE(controls_->liste->count(), 2);
    QCOMPARE(controls_->liste->item_index(), 0);
    QVERIFY(!controls_->ck_image1->isChecked());
    QVERIFY(!controls_->ck_image2->isChecked());
    QCOMPARE(QApplication::focusWidget(), focus);
    QCOMPARE(controls_->Directory->directory(), folder_->str());
    QCOMPARE(Progress(controls_->avancement->maximum(), controls_->avancement->position()), Progress(1, 1));

    // Nothing was kept for later; once the job is over, the window answers.
    QCoreApplication::processEvents();
    QCOMPARE(clicks, 0);
    QCOMPARE(controls_->liste->count(), 2);
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, centre_in_window(*controls_->Button6));
    QCOMPARE(clicks, 1);
    QCOMPARE(controls_->liste->count(), 0);
    QVERIFY(w.close());
  }

  // Files dropped on the list while a job runs are not taken.
  void a_drop_during_a_job_comes_to_nothing() {
    const std::string tile = folder_->file("12A18C215t.bmp");
    ti::test::write_file(tile, {});
    const QList<QUrl> urls{QUrl::fromLocalFile(QString::fromStdString(tile)),
                           QUrl::fromLocalFile(QString::fromStdString(folder_->str()))};
    std::atomic<bool> tried{false};
    bool taken = true;
    QTimer::singleShot(0, this, [&] {
      taken = ti::test::drop(*controls_->liste, urls);
      tried = true;
      tell();
    });
    window_->run_job([&](ti::JobView&) { wait_until([&] { return tried.load(); }); });
    QVERIFY(tried);
    QVERIFY(!taken);
    QCOMPARE(controls_->liste->count(), 2);
    // Once the job is over, the same drop is taken.
    QVERIFY(ti::test::drop(*controls_->liste, urls));
    QCOMPARE(controls_->liste->count(), 4);
  }

  // What needs painting is painted while the job still runs.
  void the_window_is_painted_during_a_job() {
    PaintWatch label(*controls_->Label1);
    PaintWatch list(*controls_->liste->viewport());
    bool painted = false;
    QTimer::singleShot(0, this, [&] {
      controls_->Label1->update();
      controls_->liste->viewport()->update();
    });
    window_->run_job(
        [&](ti::JobView&) { painted = wait_until([&] { return label.paints > 0 && list.paints > 0; }); });
    QVERIFY(painted);
  }

  // The job runs on a thread of its own; every call it makes of the window
  // is made on the window's thread, in the job's order, the queued ones
  // before any that follow them.
  void the_job_s_calls_reach_the_controls_in_order() {
    Ttraitement_Images& w = *window_;
    controls_->ck_image3->setChecked(true);
    std::vector<Progress> states;
    std::vector<QThread*> threads;
    connect(controls_->avancement, &ti::ProgressBar::changed, this, [&] {
      states.emplace_back(controls_->avancement->maximum(), controls_->avancement->position());
      threads.push_back(QThread::currentThread());
    });
    PaintWatch status(*controls_->info);
    QThread* job_thread = nullptr;
    int max_read = -1, status_paints = -1;
    w.run_job([&](ti::JobView& window) {
      job_thread = QThread::currentThread();
      window.set_progress_max(5);
      window.step_progress();
      window.step_progress();
      max_read = window.progress_max();
      window.set_status(ti::kStatusSaving);
      window.repaint_status();
      status_paints = status.paints;
      window.set_progress_max(0);
    });
    QVERIFY(job_thread != nullptr);
    QVERIFY(job_thread != QThread::currentThread());
    QCOMPARE(states, (std::vector<Progress>{{5, 0}, {5, 1}, {5, 2}, {0, 0}}));
    for (QThread* thread : threads) QCOMPARE(thread, QThread::currentThread());
    QCOMPARE(max_read, 5);
    // The new caption was on screen before repaint_status returned.
    QVERIFY(status_paints > 0);
    QCOMPARE(controls_->info->text(), QStringLiteral("Enregistrement..."));
  }

  // What a job is asked to do is what the controls show when its button is
  // pressed: the list, the save tree's selected folder, the quadrant boxes.
  void the_request_is_what_the_controls_show() {
    controls_->ck_image3->setChecked(true);
    const ti::JobRequest request = window_->job_request();
    QCOMPARE(request.entries, (std::vector<std::string>{"a", "b"}));
    QCOMPARE(request.save_folder, folder_->str());
    QVERIFY(!request.save_folder_error);
    QCOMPARE(request.ticked, (ti::Quadrants{false, false, false, true, false}));
    QCOMPARE(request.separator, ti::kPathSeparator);

    // With no folder selected in the save tree, the request carries the
    // tree's error for the job to raise where it takes the save folder.
    controls_->Directorysav->clearSelection();
    const ti::JobRequest without = window_->job_request();
    QVERIFY(without.save_folder_error);
    QCOMPARE(without.entries, request.entries);
    try {
      (void)without.derived_save_folder();
      QFAIL("no error");
    } catch (const ti::Error& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("List index out of bounds (-1)"));
    }
  }

  // A failure ends the job where it happens; its box shows once the job has
  // ended, and what the job did stays done.
  void a_failure_shows_its_box_after_the_job_data() {
    QTest::addColumn<bool>("from_the_request");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the save folder the tree could not give")
        << true << QStringLiteral("List index out of bounds (-1)");
    QTest::newRow("the job itself") << false << QStringLiteral("Stream write error.");
  }

  void a_failure_shows_its_box_after_the_job() {
    QFETCH(bool, from_the_request);
    QFETCH(QString, shown);
    ti::test::ModalScript script;
    bool job_over_at_box = false;
    script.then_box([&] { job_over_at_box = !window_->job_running(); });
    if (from_the_request) controls_->Directorysav->clearSelection();
    const ti::JobRequest request = window_->job_request();
    bool went_on = false;
    window_->run_job([&](ti::JobView& window) {
      window.set_progress_max(3);
      window.step_progress();
      if (from_the_request)
        (void)request.derived_save_folder();
      else
        throw ti::Error("Stream write error");
      went_on = true;
    });
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes.front().text, shown);
    QCOMPARE(script.boxes.front().icon, QMessageBox::Critical);
    QVERIFY(job_over_at_box);
    QVERIFY(!went_on);
    QCOMPARE(Progress(controls_->avancement->maximum(), controls_->avancement->position()), Progress(3, 1));
    QVERIFY(window_->isVisible());
  }

  // Behind the closing box, with Windows' colours, the bar still shows how
  // far the job went, as it does once the window is in front again.
  void the_bar_shows_its_blocks_behind_the_closing_box() {
    window_->setPalette(ti::test::windows_palette(window_->palette()));
    ti::test::ModalScript script;
    QImage behind;
    bool window_active = true;
    script.then_box([&] {
      window_active = window_->isActiveWindow();
      behind = controls_->avancement->grab().toImage();
    });
    window_->run_job([](ti::JobView& window) {
      window.set_progress_max(4);
      window.step_progress();
      window.step_progress();
      window.show_message(ti::kDoneMessage);
    });
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QVERIFY(!window_active);
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    const QImage in_front = controls_->avancement->grab().toImage();
    QVERIFY(controls_->avancement->blocks_shown() > 0);
    QCOMPARE(behind, in_front);
  }

  // A call that fails on the window's thread fails the job: a call the job
  // waits for throws in the job at once; a queued one ends the job's run
  // with its error.
  void a_call_that_fails_on_the_window_s_thread_fails_the_job() {
    ti::GuiCalls calls;
    QThread* failed_on = nullptr;
    bool went_on = false;
    std::exception_ptr error = calls.run([&] {
      calls.wait_for([&] {
        failed_on = QThread::currentThread();
        throw ti::Error("List index out of bounds (7)");
      });
      went_on = true;
    });
    QCOMPARE(failed_on, QThread::currentThread());
    QVERIFY(!went_on);
    QVERIFY(error);
    try {
      std::rethrow_exception(error);
    } catch (const ti::Error& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("List index out of bounds (7)"));
    }

    error = calls.run([&] { calls.post([] { throw ti::Error("Stream write error"); }); });
    QVERIFY(error);
    try {
      std::rethrow_exception(error);
    } catch (const ti::Error& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Stream write error"));
    }
  }

  // A request to end the program during a job stops the job after its
  // current file; the window then closes without a box.
  void a_request_to_end_stops_the_job_and_closes_data() {
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<bool>("raised");  // a real signal to the process
    QTest::newRow("the job's own stop request") << SIGTERM << false;
#ifndef _WIN32
    QTest::newRow("SIGTERM") << SIGTERM << true;
    QTest::newRow("SIGINT") << SIGINT << true;
    QTest::newRow("SIGHUP") << SIGHUP << true;
#endif
  }

  void a_request_to_end_stops_the_job_and_closes() {
    QFETCH(int, signal_number);
    QFETCH(bool, raised);
    if (raised && signal_ignored(signal_number)) QSKIP("the signal is ignored in this process");
    ti::TerminationRequests termination(*window_);
    ti::test::ModalScript script;
    std::atomic<bool> started{false};
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
      if (!started) return;
      timer.stop();
      if (raised)
        std::raise(signal_number);
      else
        ti::request_interrupt(signal_number);
    });
    timer.start(1);
    bool stopped = false;
    window_->run_job([&](ti::JobView& window) {
      try {
        stoppable_job(window, started);
      } catch (const ti::Interrupted& stop) {
        stopped = stop.signal_number() == signal_number;
        throw;
      }
    });
    QVERIFY(stopped);
    QVERIFY(!window_->isVisible());
    QVERIFY(script.boxes.empty());
    QCOMPARE(script.unexpected, 0);
  }

  // Outside a job, the same request just closes the window.
  void a_request_to_end_outside_a_job_closes_data() {
    QTest::addColumn<bool>("raised");
    QTest::newRow("the window's request") << false;
#ifndef _WIN32
    QTest::newRow("SIGTERM") << true;
#endif
  }

  void a_request_to_end_outside_a_job_closes() {
    QFETCH(bool, raised);
    ti::TerminationRequests termination(*window_);
    if (raised)
      std::raise(SIGTERM);
    else
      window_->request_termination(SIGTERM);
    QTRY_VERIFY(!window_->isVisible());
    QCOMPARE(ti::interrupt_requested(), 0);
  }

  // An open message box does not hold the program up: it is dismissed, the
  // job goes on to its end, and the window closes.
  void a_request_to_end_dismisses_the_closing_box() {
    ti::test::ModalScript script;
    script.then([this](QWidget*) { window_->request_termination(SIGTERM); });
    bool after_box = false;
    window_->run_job([&](ti::JobView& window) {
      window.show_message(ti::kDoneMessage);
      after_box = true;
      window.set_progress_max(0);
    });
    QVERIFY(after_box);
    QCOMPARE(script.left_open, 0);
    QVERIFY(!window_->isVisible());
  }

  // Quitting the application during a job (as the desktop session ending
  // does) waits for the job to stop.
  void quitting_waits_for_the_job_data() {
    QTest::addColumn<bool>("about_to_quit");
    QTest::newRow("quit event") << false;
    QTest::newRow("about to quit") << true;
  }

  void quitting_waits_for_the_job() {
    QFETCH(bool, about_to_quit);
    ti::TerminationRequests termination(*window_);
    std::atomic<bool> started{false}, job_over{false};
    bool over_when_quit_returned = false;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
      if (!started) return;
      timer.stop();
      if (about_to_quit) {
        const int index = QCoreApplication::staticMetaObject.indexOfSignal("aboutToQuit()");
        qApp->qt_metacall(QMetaObject::InvokeMetaMethod, index, nullptr);
        over_when_quit_returned = job_over;
      } else {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
      }
    });
    timer.start(1);
    window_->run_job([&](ti::JobView& window) {
      try {
        stoppable_job(window, started);
      } catch (...) {
        job_over = true;
        throw;
      }
    });
    QVERIFY(job_over);
    if (about_to_quit) QVERIFY(over_when_quit_returned);
    QVERIFY(!window_->isVisible());
    QCOMPARE(ti::interrupt_requested(), SIGTERM);
  }

  // Enter and keypad Enter click a focused button, as Space does.
  void enter_clicks_the_focused_button_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("clicks");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
  }

  void enter_clicks_the_focused_button() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, clicks);
    controls_->Button6->setFocus();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(controls_->Button6));
    // Through the window system, as a person presses the key.
    QTest::keyClick(window_->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(controls_->liste->count(), clicks ? 0 : 2);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(controls_->Button6));
  }

  // Held down, Enter clicks once.
  void enter_held_down_clicks_once() {
    int clicks = 0;
    connect(controls_->Button4, &QPushButton::clicked, this, [&clicks] { ++clicks; });
    controls_->Button4->setFocus();
    QTest::keyPress(controls_->Button4, Qt::Key_Return);
    for (int i = 0; i < 3; ++i) {
      QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
      QCoreApplication::sendEvent(controls_->Button4, &repeat);
    }
    QTest::keyRelease(controls_->Button4, Qt::Key_Return);
    QCOMPARE(clicks, 1);
  }
};

TI_QTEST_MAIN(WindowJobTest)
#include "window_job_test.moc"
