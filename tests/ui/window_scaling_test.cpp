// The window on a scaled screen (QT_SCALE_FACTOR 1.5 and 2, as CTest runs
// it): the layout scales as a whole, text included, and no caption is cut
// off. A picture of the window is left for a person to look at.
#include <QFontDatabase>
#include <QFontInfo>
#include <QScreen>
#include <QtTest>

#include <memory>
#include <optional>

#include "test_main.h"
#include "ui/auto_size_label.h"
#include "ui/drives.h"
#include "ui/list_box.h"
#include "ui/speed_button.h"
#include "ui/traitements_images.h"
#include "ui/window_font.h"
#include "ui_test_support.h"

namespace {

// The rows of `picture` holding any pixel of text on the button's face,
// smoothed edges included (small letters of a smoothed face are grey).
int ink_height(const QImage& picture) {
  int top = -1, bottom = -1;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (qGray(picture.pixel(x, y)) < 160) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  return top < 0 ? 0 : bottom - top + 1;
}

}  // namespace

class WindowScalingTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ti::test::TempDir> folder_;
  std::unique_ptr<Ttraitement_Images> window_;
  std::optional<ti::test::WindowControls> controls_;
  qreal scale_ = 1;

 private slots:
  void initTestCase() {
    scale_ = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    folder_ = std::make_unique<ti::test::TempDir>();
    ti::change_current_folder(folder_->str());
    window_ = std::make_unique<Ttraitement_Images>();
    controls_.emplace(*window_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanupTestCase() {
    controls_.reset();
    window_.reset();
    folder_.reset();
  }

  void the_screen_is_scaled() {
    QVERIFY(scale_ > 1);
    QCOMPARE(window_->devicePixelRatioF(), scale_);
  }

  // The layout keeps its designed sizes in layout pixels, so it covers
  // scale times as many screen pixels.
  void the_layout_scales_as_a_whole() {
    QCOMPARE(window_->frameGeometry().size(), QSize(734, 491));
    QCOMPARE(controls_->liste->geometry(), QRect(312, 32, 209, 377));
    const QPixmap picture = window_->grab();
    QCOMPARE(picture.width(), qRound(window_->width() * scale_));
  }

  // The tests' screen of 1280 x 1024 is too small, scaled, for the window's
  // designed place: the window opens moved into it, at its designed size,
  // against the left edge when it is wider than the screen.
  void the_window_opens_inside_the_screen() {
    const QRect area = window_->screen()->availableGeometry();
    const QRect frame = window_->frameGeometry();
    QVERIFY2(!area.contains(QRect(225, 192, 734, 491)), "the screen leaves the window room");
    QCOMPARE(frame.size(), QSize(734, 491));
    if (frame.width() <= area.width()) {
      QVERIFY(frame.left() >= area.left() && frame.right() <= area.right());
    } else {
      QCOMPARE(frame.left(), area.left());
    }
    QVERIFY(frame.top() >= area.top() && frame.bottom() <= area.bottom());
    // Moved only as far as it takes.
    QVERIFY(frame.right() == area.right() || frame.left() == area.left());
  }

  // A scalable face stands in for the bitmap one, so the letters are drawn
  // at the scale of the layout, not at their size on an unscaled screen.
  void text_scales_with_the_layout() {
    const QFont font = window_->font();
    QVERIFY(!ti::bitmap_face_fits(window_->screen()));
    QVERIFY2(QFontDatabase::isScalable(QFontInfo(font).family()), qPrintable(QFontInfo(font).family()));
    // "Sélection d'un fichier Unique": from the top of the accent to the
    // bottom of the descender.
    // The button's frame is left out: a few pixels on each side.
    const QImage button = controls_->SpeedButton2->grab().toImage();
    const int frame = qCeil(3 * scale_);
    const int ink = ink_height(button.copy(button.rect().adjusted(frame, frame, -frame, -frame)));
    const int unscaled = QFontMetrics(font).ascent() + QFontMetrics(font).descent();
    QVERIFY2(ink >= 0.7 * scale_ * unscaled,
             qPrintable(QStringLiteral("ink %1 device pixels for a font of %2").arg(ink).arg(unscaled)));
  }

  // The test that fails when a caption no longer fits its control.
  void no_caption_is_cut_off() {
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
      if (ti::test::caption_of(widget).isEmpty()) continue;
      const auto [needed, room] = ti::test::caption_room(widget);
      QVERIFY2(needed <= room,
               qPrintable(widget->objectName() + QStringLiteral(": ") + QString::number(needed) +
                          QStringLiteral(" > ") + QString::number(room)));
    }
    controls_->info->setText(QStringLiteral("Enregistrement..."));
    QVERIFY(controls_->info->x() + QFontMetrics(window_->font()).horizontalAdvance(controls_->info->text()) <
            window_->width());
    controls_->info->setText(QStringLiteral("Avancement"));
  }

  void picture_of_the_window() {
    controls_->liste->add_line("/tiles/12A18C215t.bmp");
    const QString file = QStringLiteral(TI_TEST_OUTPUT_DIR "/traitement_images_x%1.png").arg(scale_);
    QVERIFY(window_->grab().save(file));
    controls_->liste->clear();
    qInfo("window picture: %s", qPrintable(file));
  }
};

TI_QTEST_MAIN(WindowScalingTest)
#include "window_scaling_test.moc"
