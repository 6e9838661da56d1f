// The progress bar as the batch operations drive it.
#include <QEvent>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

#include <memory>

#include <vector>

#include "test_main.h"
#include "ui/progress_bar.h"
#include "ui_test_support.h"

namespace {

// One operation on the bar, as a row of a table: "max N" or "step".
struct Call {
  bool step;
  int maximum;
};
Call max_to(int maximum) { return {false, maximum}; }
const Call kStep{true, 0};

// Counts the paints a widget gets.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<Call>)

class ProgressBarTest : public QObject {
  Q_OBJECT

 private slots:
  void starts_as_designed() {
    const ti::ProgressBar bar;
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), 100);
    QCOMPARE(bar.position(), 0);
    QCOMPARE(bar.step(), 1);
    QCOMPARE(bar.focusPolicy(), Qt::NoFocus);
  }

  void follows_the_calls_data() {
    QTest::addColumn<std::vector<Call>>("calls");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("filled");  // of a bar 100 pixels wide

    QTest::newRow("fresh bar") << std::vector<Call>{} << 100 << 0 << 0;
    QTest::newRow("a phase of four units half done")
        << std::vector<Call>{max_to(4), kStep, kStep} << 4 << 2 << 50;
    QTest::newRow("a phase done") << std::vector<Call>{max_to(3), kStep, kStep, kStep} << 3 << 3 << 100;
    QTest::newRow("maximum 0 shows empty") << std::vector<Call>{max_to(3), kStep, max_to(0)} << 0 << 0 << 0;
    QTest::newRow("a step on a phase of no units stays empty")
        << std::vector<Call>{max_to(0), kStep} << 0 << 0 << 0;
    QTest::newRow("a step past the maximum starts over from empty")
        << std::vector<Call>{max_to(2), kStep, kStep, kStep} << 2 << 0 << 0;
    QTest::newRow("and goes on from there")
        << std::vector<Call>{max_to(2), kStep, kStep, kStep, kStep} << 2 << 1 << 50;
    QTest::newRow("lowering the maximum pulls the position down")
        << std::vector<Call>{max_to(10), kStep, kStep, kStep, kStep, kStep, max_to(2)} << 2 << 2 << 100;
    QTest::newRow("raising the maximum keeps the position")
        << std::vector<Call>{max_to(2), kStep, max_to(4)} << 4 << 1 << 25;
    QTest::newRow("a new phase steps on from a left-over position")
        << std::vector<Call>{max_to(5), kStep, kStep, max_to(4), kStep} << 4 << 3 << 75;
    QTest::newRow("the maximum cannot go below the minimum")
        << std::vector<Call>{max_to(3), kStep, max_to(-5)} << 0 << 0 << 0;
  }

  void follows_the_calls() {
    QFETCH(std::vector<Call>, calls);
    QFETCH(int, maximum);
    QFETCH(int, position);
    QFETCH(int, filled);
    ti::ProgressBar bar;
    for (const Call& call : calls) {
      if (call.step)
        bar.step_it();
      else
        bar.set_maximum(call.maximum);
    }
    QCOMPARE(bar.maximum(), maximum);
    QCOMPARE(bar.position(), position);
    QCOMPARE(bar.filled_width(100), filled);
    QCOMPARE(bar.minimum(), 0);
  }

  // A change that alters the picture is painted inside the call itself,
  // before the job goes on; one that leaves every pixel as it was is not.
  void paints_at_once_when_the_picture_changes() {
    ti::ProgressBar bar;
    bar.resize(200, 25);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCoreApplication::processEvents();
    PaintCounter counter;
    bar.installEventFilter(&counter);

    bar.set_maximum(3);  // empty before and after
    QCOMPARE(counter.paints, 0);
    bar.step_it();
    QCOMPARE(counter.paints, 1);
    bar.step_it();
    bar.step_it();
    QCOMPARE(counter.paints, 3);
    bar.set_maximum(3);  // no change, nothing to draw
    QCOMPARE(counter.paints, 3);
    bar.set_maximum(0);
    QCOMPARE(counter.paints, 4);
    bar.set_maximum(1);  // still empty
    QCOMPARE(counter.paints, 4);
    bar.removeEventFilter(&counter);
  }

  // With its window in the background, the bar looks as it does in front,
  // in the styles of Linux and of Windows, with Windows' colours.
  void inactive_shows_its_blocks_data() {
    QTest::addColumn<QString>("style_name");
    QTest::newRow("Fusion") << QStringLiteral("Fusion");
    QTest::newRow("Windows") << QStringLiteral("Windows");
    // Windows' own, where the program has it.
    if (QStyleFactory::keys().contains(QStringLiteral("windowsvista"), Qt::CaseInsensitive))
      QTest::newRow("windowsvista") << QStringLiteral("windowsvista");
  }

  void inactive_shows_its_blocks() {
    QFETCH(QString, style_name);
    const std::unique_ptr<QStyle> style(QStyleFactory::create(style_name));
    QVERIFY(style != nullptr);
    QWidget window;
    window.setPalette(ti::test::windows_palette(style->standardPalette()));
    ti::ProgressBar bar(&window);
    bar.setStyle(style.get());
    bar.setGeometry(8, 8, 200, 25);
    window.resize(216, 41);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    bar.set_maximum(4);
    bar.step_it();
    bar.step_it();
    const QImage active = bar.grab().toImage();

    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!window.isActiveWindow());
    QCOMPARE(bar.palette().currentColorGroup(), QPalette::Inactive);
    const QImage inactive = bar.grab().toImage();
    QCOMPARE(inactive, active);
    // Inside the frame, the first block.
    QCOMPARE(inactive.pixelColor(4, bar.height() / 2),
             window.palette().color(QPalette::Active, QPalette::Highlight));
  }

  // A long phase on the window's bar: every step is one step of the model
  // and is reported; a step is drawn exactly when the bar would look
  // different after it, so nothing drawn is ever out of date.
  void a_long_phase_draws_only_what_changes() {
    ti::ProgressBar bar;
    bar.resize(697, 25);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCoreApplication::processEvents();
    PaintCounter counter;
    bar.installEventFilter(&counter);
    int reported = 0;
    connect(&bar, &ti::ProgressBar::changed, &bar, [&reported] { ++reported; });

    constexpr int kUnits = 1000;
    bar.set_maximum(kUnits);
    QImage before = bar.grab().toImage();
    int paints = counter.paints, changes = 0;
    for (int i = 1; i <= kUnits; ++i) {
      bar.step_it();
      QCOMPARE(bar.position(), i);
      const QImage after = bar.grab().toImage();
      counter.paints -= 1;  // the grab's own paint
      const bool drawn = counter.paints > paints;
      QCOMPARE(drawn, after != before);
      changes += drawn;
      paints = counter.paints;
      before = after;
    }
    QCOMPARE(reported, kUnits + 1);
    // One picture a block of the bar, not one a step.
    QCOMPARE(changes, bar.blocks_shown());
    QVERIFY(changes < kUnits / 10);
    bar.removeEventFilter(&counter);
  }
};

TI_QTEST_MAIN(ProgressBarTest)
#include "progress_bar_test.moc"
