// The focus and the selection as they are drawn, measured on the rendered
// pixels: in the file list, empty or not, and in the folder trees, under the
// Fusion and the Windows styles, in a light and a dark palette, the focus
// shows as pixels that stand out at 3:1 from what they cover, and selected
// text reads at 4.5:1 on the selection.
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

#include <map>
#include <memory>
#include <optional>

#include "core/files/paths.h"
#include "core/messages.h"
#include "test_main.h"
#include "ui/contrast.h"
#include "ui/directory_list_box.h"
#include "ui/drives.h"
#include "ui/list_box.h"
#include "ui/traitements_images.h"
#include "ui_test_support.h"

namespace {

// A dark desktop's colours, as KDE's and GNOME's dark themes give them.
QPalette dark_palette() {
  QPalette palette;
  const QColor window(0x35, 0x35, 0x35), base(0x2A, 0x2A, 0x2A), text(0xEF, 0xEF, 0xEF);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Window, window);
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Base, base);
    palette.setColor(group, QPalette::AlternateBase, window);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::Button, window);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    palette.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
    palette.setColor(group, QPalette::Light, window.lighter(150));
    palette.setColor(group, QPalette::Mid, window.lighter(120));
    palette.setColor(group, QPalette::Dark, window.darker(150));
    palette.setColor(group, QPalette::Shadow, QColor(Qt::black));
  }
  return palette;
}

QColor commonest(const std::map<QRgb, int>& counts) {
  if (counts.empty()) return {};
  return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                  return a.second < b.second;
                })->first);
}

// The commonest colour of a picture: the background its text is drawn on.
QColor commonest(const QImage& picture) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y)];
  return commonest(counts);
}

// Where the focused picture of a place differs from the unfocused one: how
// many pixels, the rectangle they span, and the lowest contrast of what is
// drawn there against what it covers, the commonest colour it replaced (a
// stroke of text the ring runs over is not what it stands out from).
struct Change {
  int pixels = 0;
  QRect span;
  double lowest = 21;
};

Change change_between(const QImage& focused, const QImage& unfocused) {
  Change change;
  std::map<QRgb, int> covered;
  for (int y = 0; y < focused.height(); ++y)
    for (int x = 0; x < focused.width(); ++x) {
      if (focused.pixel(x, y) == unfocused.pixel(x, y)) continue;
      ++change.pixels;
      change.span |= QRect(x, y, 1, 1);
      ++covered[unfocused.pixel(x, y)];
    }
  const QColor background = commonest(covered);
  for (int y = change.span.top(); y <= change.span.bottom(); ++y)
    for (int x = change.span.left(); x <= change.span.right(); ++x)
      if (focused.pixel(x, y) != unfocused.pixel(x, y))
        change.lowest = std::min(change.lowest, ti::contrast_ratio(focused.pixelColor(x, y), background));
  return change;
}

// The contrast of the text drawn on `background`: that of its pixel that
// differs most, the core of a stroke.
double text_contrast(const QImage& picture, const QColor& background) {
  double highest = 1;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      highest = std::max(highest, ti::contrast_ratio(picture.pixelColor(x, y), background));
  return highest;
}

}  // namespace

class FocusContrastTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ti::test::TempDir> folder_;
  std::unique_ptr<Ttraitement_Images> window_;
  std::optional<ti::test::WindowControls> controls_;

  // The window under `style` in `palette`, the file list holding `entries`
  // lines with the second one selected.
  void open_window(const QString& style, const QString& palette, int entries) {
    QApplication::setStyle(QStyleFactory::create(style));
    QApplication::setPalette(palette == QLatin1String("dark") ? dark_palette()
                                                              : QApplication::style()->standardPalette());
    folder_ = std::make_unique<ti::test::TempDir>();
    folder_->make_folder("open/sub one");
    folder_->make_folder("open/sub two");
    ti::change_current_folder(folder_->file("open"));
    window_ = std::make_unique<Ttraitement_Images>();
    controls_.emplace(*window_);
    for (int i = 0; i < entries; ++i)
      controls_->liste->add_line(folder_->file("tiles/12A18C21" + std::to_string(i) + "t.bmp"));
    if (entries > 1) controls_->liste->show_line(1);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  QAbstractItemView* view(const QString& control) const {
    return window_->findChild<QAbstractItemView*>(control);
  }

  // The selected row of a view as drawn, without its edge, where a focus ring goes.
  QImage selected_row(QAbstractItemView& list) const {
    const QModelIndex selected = list.selectionModel()->selectedIndexes().value(0);
    const QRect row = list.visualRect(selected).intersected(list.viewport()->rect()).adjusted(1, 1, -1, -1);
    return list.viewport()->grab(row).toImage();
  }

 private slots:
  void cleanup() {
    controls_.reset();
    window_.reset();
    folder_.reset();
  }

  void the_focus_stands_out_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("entries");
    for (const char* style : {"Fusion", "Windows"})
      for (const char* palette : {"light", "dark"}) {
        const QString tag = QStringLiteral("%1, %2, ").arg(QLatin1String(style), QLatin1String(palette));
        QTest::newRow(qPrintable(tag + "the empty file list")) << style << palette << "liste" << 0;
        QTest::newRow(qPrintable(tag + "the file list")) << style << palette << "liste" << 3;
        QTest::newRow(qPrintable(tag + "the source tree")) << style << palette << "Directory" << 0;
        QTest::newRow(qPrintable(tag + "the save tree")) << style << palette << "Directorysav" << 0;
      }
  }

  // What the focus changes in the view's picture stands out at 3:1 from what
  // was there, and rings the whole view or the whole current row.
  void the_focus_stands_out() {
    QFETCH(QString, style);
    QFETCH(QString, palette);
    QFETCH(QString, control);
    QFETCH(int, entries);
    open_window(style, palette, entries);
    QAbstractItemView* list = view(control);
    list->setFocus();
    QCOMPARE(QApplication::focusWidget(), list);
    const QImage focused = list->viewport()->grab().toImage();
    controls_->Button1->setFocus();
    const QImage unfocused = list->viewport()->grab().toImage();

    const Change change = change_between(focused, unfocused);
    QVERIFY2(change.pixels > 0, "nothing shows the focus");
    QVERIFY2(change.lowest >= ti::kFocusContrast, qPrintable(QString::number(change.lowest)));
    list->setFocus();
    const QRect ringed =
        list->currentIndex().isValid() ? list->visualRect(list->currentIndex()) : list->viewport()->rect();
    QVERIFY(ringed.isValid());
    // Around the row, from its indentation on.
    const QRect shown = ringed.intersected(list->viewport()->rect());
    QCOMPARE(change.span.top(), shown.top());
    QCOMPARE(change.span.bottom(), shown.bottom());
    QCOMPARE(change.span.right(), shown.right());
    QVERIFY(change.span.left() >= shown.left() && change.span.width() > shown.width() / 4);
    // A ring: every pixel of its outline changed.
    QVERIFY(change.pixels >= 2 * (change.span.width() + change.span.height()) - 4);
  }

  void selected_text_reads_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("window_active");
    for (const char* style : {"Fusion", "Windows"})
      for (const char* palette : {"light", "dark"})
        for (const bool active : {true, false}) {
          const QString tag =
              QStringLiteral("%1, %2, %3, ")
                  .arg(QLatin1String(style), QLatin1String(palette),
                       active ? QStringLiteral("active") : QStringLiteral("behind another window"));
          QTest::newRow(qPrintable(tag + "the file list")) << style << palette << "liste" << active;
          QTest::newRow(qPrintable(tag + "the source tree")) << style << palette << "Directory" << active;
        }
  }

  // The selected entry's text on the selection, focused or not, the window
  // in front or behind another.
  void selected_text_reads() {
    QFETCH(QString, style);
    QFETCH(QString, palette);
    QFETCH(QString, control);
    QFETCH(bool, window_active);
    open_window(style, palette, 3);
    QAbstractItemView* list = view(control);
    QWidget other;
    if (!window_active) {
      other.show();
      other.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    for (const bool focus : {true, false}) {
      (focus ? static_cast<QWidget*>(list) : static_cast<QWidget*>(controls_->Button1))->setFocus();
      const QImage row = selected_row(*list);
      const QColor selection = commonest(row);
      QVERIFY2(selection != list->palette().color(QPalette::Base), "the selection does not show");
      const double contrast = text_contrast(row, selection);
      QVERIFY2(contrast >= ti::kTextContrast,
               qPrintable(QStringLiteral("%1 on %2: %3").arg(focus).arg(selection.name()).arg(contrast)));
    }
  }

  // After a job failed on an entry, the list has the focus: the entry shows
  // focused and in the active window's selection, under Windows' colours,
  // whose selection in an unfocused or inactive list hardly shows.
  void the_entry_a_job_failed_on_shows_focused() {
    open_window(QStringLiteral("Windows"), QStringLiteral("light"), 3);
    window_->setPalette(ti::test::windows_palette(window_->palette()));
    controls_->Button1->setFocus();
    ti::test::ModalScript script;
    script.then_box();
    window_->run_job([](ti::JobView& window) {
      window.set_progress_max(3);
      window.step_progress();
      window.step_progress();
      const ti::Error failure("Stream read error");
      window.report(ti::JobEvent::entry_failed(2, std::make_exception_ptr(failure)));
      throw failure;
    });
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(controls_->liste->item_index(), 2);
    QCOMPARE(window_->focusWidget(), static_cast<QWidget*>(controls_->liste));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(controls_->liste));
    QCOMPARE(controls_->liste->currentRow(), 2);
    const QImage row = selected_row(*controls_->liste);
    QCOMPARE(commonest(row).rgb(),
             ti::readable_selection(window_->palette().color(QPalette::Active, QPalette::Highlight),
                                    window_->palette().color(QPalette::Active, QPalette::HighlightedText),
                                    window_->palette().color(QPalette::Active, QPalette::Text))
                 .rgb());
  }

  // The contrast ratio as WCAG 2.1 defines it, on colours whose ratios are
  // published.
  void contrast_ratio_data() {
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("the same colour") << QColor(0x30, 0x8C, 0xC6) << QColor(0x30, 0x8C, 0xC6) << 1.0;
    QTest::newRow("white on Qt's highlight") << QColor(Qt::white) << QColor(0x30, 0x8C, 0xC6) << 3.69;
    QTest::newRow("a ring on Qt's highlight") << QColor(0x2B, 0x7C, 0xB0) << QColor(0x30, 0x8C, 0xC6) << 1.23;
    QTest::newRow("grey #767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
  }

  void contrast_ratio() {
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(std::abs(ti::contrast_ratio(a, b) - ratio) < 0.01,
             qPrintable(QString::number(ti::contrast_ratio(a, b))));
    QCOMPARE(ti::contrast_ratio(a, b), ti::contrast_ratio(b, a));
  }
};

TI_QTEST_MAIN(FocusContrastTest)
#include "focus_contrast_test.moc"
