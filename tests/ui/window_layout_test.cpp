// The window as it opens: every control with its kind, parent, place, size,
// caption and tab position; the initial state; fonts; resizing.
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

#include <memory>
#include <optional>

#include "test_main.h"
#include "ui/auto_size_label.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/drives.h"
#include "ui/list_box.h"
#include "ui/open_dialog.h"
#include "ui/progress_bar.h"
#include "ui/speed_button.h"
#include "ui/traitements_images.h"
#include "ui/window_font.h"
#include "ui/window_place.h"
#include "ui_test_support.h"

using ti::test::caption_of;
using ti::test::caption_room;

// Checks the main window against a fixed table of its design: where it opens, what each control is
// and shows, how the boxes overlap, how Tab travels and how captions fit. One window, built in
// initTestCase, serves all the tests, and Qt Test runs the slots in the order they are declared. A
// test that changes the font, a caption, the list or the size therefore has to put it back, since
// later tests compare with the opening state. Slots ending in _data fill the table of rows for the
// slot of the same name. The placement tests need no window and call the geometry functions with
// made-up screen areas.
class WindowLayoutTest : public QObject {
  Q_OBJECT

 private:
  // The current folder while the window lives. It is declared before the window so that it is also
  // destroyed after it.
  std::unique_ptr<ti::test::TempDir> folder_;
  std::unique_ptr<Ttraitement_Images> window_;
  // Optional because it can be filled only once the window exists. It refers to the window's
  // controls, so it has to be emptied before the window goes.
  std::optional<ti::test::WindowControls> controls_;
  // The folder as current_folder reports it after the change, which is the form initial_state
  // expects both trees to show.
  std::string start_folder_;

  // Searches the whole tree below the window, so controls inside group boxes are found too. The
  // result is null when no widget has that name.
  QWidget* control(const QString& name) const { return window_->findChild<QWidget*>(name); }
  // QFontInfo tells which font the system really uses, whereas font() only repeats what was asked
  // for. The exact label widths hold only when the two agree on this family.
  bool wine_font() const {
    return QFontInfo(window_->font()).family() == QLatin1String(ti::kWindowFontFamily);
  }

 private slots:
  void initTestCase() {
    folder_ = std::make_unique<ti::test::TempDir>();
    // This has to come before the window is built, because the trees and drive boxes are expected
    // to open on the current folder.
    ti::change_current_folder(folder_->str());
    folder_->make_folder("sub");
    start_folder_ = ti::current_folder();
    window_ = std::make_unique<Ttraitement_Images>();
    controls_.emplace(*window_);
    window_->show();
    // Being exposed is not enough here: QApplication::focusWidget() gives a widget only while a
    // window of the program is active, and both initial_state and the Tab test read it.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  void cleanupTestCase() {
    // The order is the reverse of the building: first the references to the controls, then the
    // window that owns them, then the folder it was showing.
    controls_.reset();
    window_.reset();
    folder_.reset();
  }

  void window_as_designed() {
    QCOMPARE(window_->objectName(), QStringLiteral("traitement_Images"));
    QCOMPARE(window_->windowTitle(), QStringLiteral("traitement Images"));
    // Position and size are those of the outer frame, not of the client area, so a window
    // manager's border counts within the 734 x 491.
    QCOMPARE(window_->frameGeometry().topLeft(), QPoint(225, 192));
    QCOMPARE(window_->frameGeometry().size(), QSize(734, 491));
    QVERIFY(window_->isWindow());
    QVERIFY(window_->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(window_->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(window_->backgroundRole(), QPalette::Button);
#ifdef _WIN32
    // Windows draws "MS Sans Serif" only as a bitmap: the window asks for a
    // sans face that Windows has, and gets it.
    const QString family = window_->font().family();
    // The family asked for and the family in use must be the same, which shows that no silent
    // substitution took place.
    QCOMPARE(QFontInfo(window_->font()).family(), family);
    QVERIFY2(family.contains(QStringLiteral("Sans")) || family == QStringLiteral("Tahoma") ||
                 family == QStringLiteral("Segoe UI") || family == QStringLiteral("Arial"),
             qPrintable(family));
#else
    // Only the family asked for is checked here. The system may still draw with another one, which
    // is why other tests ask wine_font() first.
    QCOMPARE(window_->font().family(), QStringLiteral("MS Sans Serif"));
#endif
    // An upper limit rather than an exact size, as a substitute font may be made smaller to fit
    // the layout.
    QVERIFY(window_->font().pointSizeF() <= 8);
    // The window's background, away from every control, is the button face.
    const QImage picture = window_->grab().toImage();
    // The point lies right of every control: the widest reach is that of the progress bar, which
    // starts at 16 and is 697 wide, so it ends before 713.
    QCOMPARE(picture.pixelColor(720, 10), window_->palette().color(QPalette::Button));
  }

  // On a screen where it fits, the window opens at its designed place;
  // elsewhere it is moved, as little as it takes, into the available area.
  void place_within_the_screen_data() {
    // Each row gives an available area and the top left corner expected for the 734 x 491 window
    // designed at (225, 192).
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("place");
    const QRect designed(225, 192, 734, 491);
    // clang-format off
    QTest::newRow("fits") << QRect(0, 0, 1280, 1024) << designed.topLeft();
    // The limit case: the area is exactly the window's rectangle, so there is no room to spare and
    // still nothing moves.
    QTest::newRow("fits exactly") << QRect(225, 192, 734, 491) << designed.topLeft();
    // The right edge would be at 225 + 734 = 959, beyond 853, so x becomes 853 - 734 = 119. The
    // height just fits, as 192 + 491 = 683, so y stays.
    QTest::newRow("150 % of 1280 x 1024") << QRect(0, 0, 853, 683) << QPoint(119, 192);
    QTest::newRow("150 % of 1280 x 1024, a taskbar below") << QRect(0, 0, 853, 656) << QPoint(119, 165);
    QTest::newRow("a taskbar at the left") << QRect(300, 0, 1000, 800) << QPoint(300, 192);
    QTest::newRow("a taskbar at the top") << QRect(0, 250, 1280, 774) << QPoint(225, 250);
    // Areas may have negative coordinates. This one ends at x = 0, so the window goes to 0 - 734 =
    // -734, and y becomes 600 - 491 = 109.
    QTest::newRow("a screen left of the primary") << QRect(-800, 0, 800, 600) << QPoint(-734, 109);
    // When the window is wider than the area, the left edge wins and the right side hangs over.
    // The height still fits, so y is 512 - 491 = 21.
    QTest::newRow("narrower than the window") << QRect(0, 0, 640, 512) << QPoint(0, 21);
    QTest::newRow("smaller both ways") << QRect(10, 20, 500, 400) << QPoint(10, 20);
    // A null rectangle means that nothing is known about the screen, and the designed place is
    // kept instead of being forced to a corner.
    QTest::newRow("no area known") << QRect() << designed.topLeft();
    // clang-format on
  }

  void place_within_the_screen() {
    QFETCH(QRect, area);
    QFETCH(QPoint, place);
    // The area is an argument, so screens of every shape can be tried whatever display the test
    // runs on.
    QCOMPARE(ti::place_within(QRect(225, 192, 734, 491), area), place);
  }

  // Once the window manager's frame is known, the whole frame lies within
  // the available area wherever it fits, at the designed outer size, and the
  // client area inside it.
  void frame_within_the_screen_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<QPoint>("frame_at");
    // The margins are in Qt's order: left, top, right, bottom. The top one is the largest because
    // it holds the caption.
    const QMargins windows10(8, 31, 8, 8), scaled(5, 21, 5, 5), caption_only(0, 22, 0, 0);
    // clang-format off
    QTest::newRow("fits") << QRect(0, 0, 1280, 1024) << windows10 << QPoint(225, 192);
    QTest::newRow("no frame") << QRect(0, 0, 853, 683) << QMargins() << QPoint(119, 192);
    // The frame moves to (119, 192) as without margins. Taking the margins off, the client area is
    // then at (119 + 5, 192 + 21) = (124, 213) with a size of 734 - 10 by 491 - 26, that is 724 x
    // 465.
    QTest::newRow("150 % of 1280 x 1024") << QRect(0, 0, 853, 683) << scaled << QPoint(119, 192);
    QTest::newRow("150 %, a taskbar below") << QRect(0, 0, 853, 656) << scaled << QPoint(119, 165);
    QTest::newRow("150 %, a caption only") << QRect(0, 0, 853, 640) << caption_only << QPoint(119, 149);
    QTest::newRow("a taskbar at the left") << QRect(300, 0, 1000, 800) << windows10 << QPoint(300, 192);
    QTest::newRow("a screen left of the primary") << QRect(-800, 0, 800, 600) << windows10 << QPoint(-734, 109);
    QTest::newRow("narrower than the window") << QRect(0, 0, 640, 512) << scaled << QPoint(0, 21);
    // clang-format on
  }

  void frame_within_the_screen() {
    QFETCH(QRect, area);
    QFETCH(QMargins, margins);
    QFETCH(QPoint, frame_at);
    const QRect designed(225, 192, 734, 491);
    const QRect client = ti::client_within(designed, margins, area);
    // Adding the margins back must give the designed outer size exactly. A client area of the full
    // 734 x 491 would make the frame too large and fail the next line.
    const QRect frame = client.marginsAdded(margins);
    QCOMPARE(frame, QRect(frame_at, designed.size()));
    // The row with the area 640 wide is left out of this check, since a frame of 734 cannot lie
    // inside it. There only the corner is compared.
    if (frame.width() <= area.width() && frame.height() <= area.height()) QVERIFY(area.contains(frame));
  }

  // The title bar and the task bar show the program's own icon, at the sizes
  // the systems ask for, each a picture of its own.
  void the_window_shows_the_program_icon() {
    const QWindow* handle = window_->windowHandle();
    QVERIFY(handle != nullptr);
    const QIcon icon = handle->icon();
    QVERIFY(!icon.isNull());
    for (const int size : {16, 32, 48, 256}) {
      // The size must be among those the icon really holds. Asking for the pixmap alone would not
      // show this, as QIcon can scale a larger picture down.
      QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
      const QImage picture = icon.pixmap(QSize(size, size)).toImage();
      QCOMPARE(picture.size(), QSize(size, size));
      QSet<QRgb> colours;
      // Only fully opaque pixels count, so that soft edges do not pass for colours. More than two
      // different ones rule out an empty or a plain one-colour picture.
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
          if (qAlpha(picture.pixel(x, y)) == 255) colours.insert(picture.pixel(x, y));
      QVERIFY2(colours.size() > 2, qPrintable(QString::number(size)));
    }
  }

  // The window's members are the controls of those names (the other tests find
  // the controls by name).
  void members_are_the_controls() {
    // The pairs are of QObject because Dialog_file is listed beside the widgets and all that is
    // needed is a name and a parent. A member that points at the wrong control shows up as a name
    // that differs.
    const std::vector<std::pair<QObject*, const char*>> members = {
        {window_->liste, "liste"},
        {window_->Button1, "Button1"},
        {window_->renommer, "renommer"},
        {window_->Trier, "Trier"},
        {window_->GroupBox1, "GroupBox1"},
        {window_->SpeedButton2, "SpeedButton2"},
        {window_->Button3, "Button3"},
        {window_->Button4, "Button4"},
        {window_->Button6, "Button6"},
        {window_->Directory, "Directory"},
        {window_->cDrive, "cDrive"},
        {window_->Dialog_file, "Dialog_file"},
        {window_->GroupBox2, "GroupBox2"},
        {window_->Label1, "Label1"},
        {window_->GroupBox3, "GroupBox3"},
        {window_->GroupBox4, "GroupBox4"},
        {window_->GroupBox5, "GroupBox5"},
        {window_->GroupBox6, "GroupBox6"},
        {window_->ck_image1, "ck_image1"},
        {window_->ck_image2, "ck_image2"},
        {window_->ck_image3, "ck_image3"},
        {window_->ck_image4, "ck_image4"},
        {window_->Directorysav, "Directorysav"},
        {window_->Drivesav, "Drivesav"},
        {window_->init_liste_scan, "init_liste_scan"},
        {window_->avancement, "avancement"},
        {window_->info, "info"},
    };
    for (const auto& [member, name] : members) {
      QVERIFY2(member != nullptr, name);
      QCOMPARE(member->objectName(), QString::fromLatin1(name));
      QCOMPARE(member->parent() != nullptr, true);
    }
    // The dialog has no row in the table of controls, so its parent is checked here.
    QCOMPARE(window_->Dialog_file->parent(), window_.get());
  }

  void controls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    // Geometry is relative to the parent, as QWidget::geometry() gives it. Button3 at (192, 64) in
    // GroupBox1, itself at (8, 8), is thus at (200, 72) in the window.
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("takes_focus");

    const QString window = QStringLiteral("traitement_Images");
    // The row's name is also the control's object name: controls() reads it back with
    // currentDataTag() to find the widget, so it must match exactly.
    auto row = [](const char* name, const char* kind, const QString& parent, QRect geometry,
                  const char* caption, bool takes_focus) {
      QTest::newRow(name) << QString::fromLatin1(kind) << parent << geometry << QString::fromUtf8(caption)
                          << takes_focus;
    };
    const QString g1 = QStringLiteral("GroupBox1"), g2 = QStringLiteral("GroupBox2");
    row("Label1", "ti::AutoSizeLabel", window, {312, 16, 80, 13}, "Fichiers à traiter :", false);
    row("info", "ti::AutoSizeLabel", window, {16, 416, 60, 13}, "Avancement", false);
    row("GroupBox1", "QGroupBox", window, {8, 8, 297, 225}, "Sélection des fichiers", false);
    row("SpeedButton2", "ti::SpeedButton", g1, {24, 168, 161, 25}, "Sélection d'un fichier Unique", false);
    row("Button3", "QPushButton", g1, {192, 64, 75, 25}, "Scan", true);
    row("Button4", "QPushButton", g1, {192, 128, 75, 25}, "supprimer", true);
    row("Button6", "QPushButton", g1, {192, 96, 75, 25}, "Re initialiser", true);
    row("Directory", "ti::DirectoryListBox", g1, {24, 48, 153, 113}, "", true);
    row("cDrive", "ti::DriveComboBox", g1, {24, 24, 153, 19}, "", true);
    row("init_liste_scan", "QCheckBox", g1, {24, 200, 145, 17}, "Vider  liste avant scan", true);
    row("liste", "ti::ListBox", window, {312, 32, 209, 377}, "", true);
    row("Button1", "QPushButton", window, {536, 192, 97, 25}, "Traitement images", true);
    row("renommer", "QPushButton", window, {536, 240, 97, 25}, "renommer fichier", true);
    row("Trier", "QPushButton", window, {536, 280, 89, 25}, "trier les fichiers", true);
    row("GroupBox2", "QGroupBox", window, {8, 240, 297, 169}, "Sauvegarde", false);
    row("Directorysav", "ti::DirectoryListBox", g2, {24, 48, 153, 113}, "", true);
    row("Drivesav", "ti::DriveComboBox", g2, {24, 24, 153, 19}, "", true);
    // The lower pair of quadrant boxes comes before the upper pair, GroupBox3 and GroupBox4. Among
    // siblings the one created later lies above, which the overlap tests below depend on.
    row("GroupBox5", "QGroupBox", window, {544, 104, 73, 73}, "", false);
    row("ck_image3", "QCheckBox", QStringLiteral("GroupBox5"), {8, 32, 57, 17}, "image3", true);
    row("GroupBox6", "QGroupBox", window, {616, 104, 73, 73}, "", false);
    row("ck_image4", "QCheckBox", QStringLiteral("GroupBox6"), {8, 32, 57, 17}, "image4", true);
    row("GroupBox3", "QGroupBox", window, {544, 40, 73, 73}, "", false);
    row("ck_image1", "QCheckBox", QStringLiteral("GroupBox3"), {8, 32, 57, 17}, "Image1", true);
    row("GroupBox4", "QGroupBox", window, {616, 40, 73, 73}, "", false);
    row("ck_image2", "QCheckBox", QStringLiteral("GroupBox4"), {8, 32, 57, 17}, "image2", true);
    row("avancement", "ti::ProgressBar", window, {16, 432, 697, 25}, "", false);
  }

  void controls() {
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(bool, takes_focus);
    const QWidget* widget = control(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(widget != nullptr);
    // The class name comes from the meta-object, so it is the most derived class that declares
    // Q_OBJECT, with its namespace.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(caption_of(widget), caption);
    QVERIFY(widget->isVisible());
    QCOMPARE(widget->focusPolicy() != Qt::NoFocus, takes_focus);
    // Every control uses the window's font. The caption test relies on this when it changes the
    // font on the window alone.
    QCOMPARE(widget->font(), window_->font());
    // The widths in the table, 80 and 60, belong to Wine's font. With any other font an
    // auto-sizing label gets another width, so the table's size cannot be compared.
    if (qobject_cast<const ti::AutoSizeLabel*>(widget) != nullptr && !wine_font()) {
      // In another font the label keeps its corner and fits its caption.
      QCOMPARE(widget->pos(), geometry.topLeft());
      QCOMPARE(widget->width(), widget->fontMetrics().horizontalAdvance(caption));
    } else {
      QCOMPARE(widget->geometry(), geometry);
    }
  }

  void settings() {
    QCOMPARE(controls_->liste->item_height(), 13);
    QCOMPARE(controls_->liste->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(controls_->liste->isSortingEnabled(), false);
    QCOMPARE(controls_->liste->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(controls_->Directory->item_height(), 16);
    QCOMPARE(controls_->Directorysav->item_height(), 16);
    // Right to left puts the tick box on the right of its caption.
    QCOMPARE(controls_->init_liste_scan->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(controls_->Dialog_file->filter(), QStringLiteral("*.bmp"));
    QCOMPARE(controls_->avancement->step(), 1);
    QCOMPARE(controls_->avancement->minimum(), 0);
    QVERIFY(!controls_->cDrive->isEditable());
  }

  void initial_state() {
    // This holds only while no earlier slot has touched the controls, so tests that add lines,
    // tick boxes or move the focus belong after it.
    QCOMPARE(controls_->liste->count(), 0);
    QCOMPARE(controls_->liste->item_index(), -1);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(controls_->liste));
    // The expected drive is worked out from the start folder with the program's own functions, so
    // the test is not tied to the drives of one machine.
    const std::string drive = ti::drive_of(start_folder_, ti::system_drives());
    for (const ti::DriveComboBox* selector : {controls_->cDrive, controls_->Drivesav})
      QCOMPARE(selector->drive(), drive);
    for (const ti::DirectoryListBox* tree : {controls_->Directory, controls_->Directorysav}) {
      QCOMPARE(tree->directory(), start_folder_);
      QCOMPARE(tree->drive(), drive);
      QCOMPARE(tree->selected_folder(), start_folder_);
    }
    QVERIFY(controls_->init_liste_scan->isChecked());
    for (const QCheckBox* box :
         {controls_->ck_image1, controls_->ck_image2, controls_->ck_image3, controls_->ck_image4})
      QVERIFY(!box->isChecked());
    // The range before any job has set its own maximum.
    QCOMPARE(controls_->avancement->maximum(), 100);
    QCOMPARE(controls_->avancement->position(), 0);
    QCOMPARE(controls_->info->text(), QStringLiteral("Avancement"));
    QVERIFY(controls_->Dialog_file->file_name().isEmpty());
  }

  // Where the quadrant boxes overlap, the later one lies above.
  void quadrant_boxes_overlap_in_creation_order_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("on_top");
    // GroupBox3 covers y from 40 to 112 and GroupBox5 starts at 104, so y = 108 lies in both. The
    // tick boxes are elsewhere, so the hit is the group box itself.
    QTest::newRow("upper left over lower left") << QPoint(580, 108) << QStringLiteral("GroupBox3");
    QTest::newRow("upper right over lower right") << QPoint(650, 108) << QStringLiteral("GroupBox4");
    // Boxes side by side share a single column: GroupBox3 starts at 544 and is 73 wide, so its
    // last column is 616, where GroupBox4 begins.
    QTest::newRow("upper right over upper left") << QPoint(616, 60) << QStringLiteral("GroupBox4");
    QTest::newRow("lower right over lower left") << QPoint(616, 150) << QStringLiteral("GroupBox6");
  }

  void quadrant_boxes_overlap_in_creation_order() {
    QFETCH(QPoint, point);
    QFETCH(QString, on_top);
    // childAt() gives the topmost visible child at the point, searching down into nested children.
    const QWidget* hit = window_->childAt(point);
    QVERIFY(hit != nullptr);
    QCOMPARE(hit->objectName(), on_top);
  }

  // Where the lower pair runs under the upper pair, only the upper box's
  // frame shows: one line between the two rows of boxes, not two.
  void upper_quadrant_boxes_cover_the_lower_ones_data() {
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::newRow("left") << QStringLiteral("GroupBox3") << QStringLiteral("GroupBox5");
    QTest::newRow("right") << QStringLiteral("GroupBox4") << QStringLiteral("GroupBox6");
  }

  void upper_quadrant_boxes_cover_the_lower_ones() {
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QWidget* top = control(upper);
    QWidget* bottom = control(lower);
    const QImage picture = window_->grab().toImage();
    const QColor face = window_->palette().color(QPalette::Button);
    // A column through the middle of both boxes, from inside the upper box
    // to inside the lower one: the runs of frame pixels met on the way.
    const int x = top->geometry().center().x();
    int lines = 0;
    bool in_line = false;
    // For the left pair this runs down x = 580 from y = 92 to y = 124. Both tick boxes stay out of
    // the way, the upper one ending at 88 and the lower one starting at 136.
    for (int y = top->geometry().bottom() - 20; y <= bottom->geometry().top() + 20; ++y) {
      const bool frame = picture.pixelColor(x, y) != face;
      // Adds one only where a run of frame pixels begins, so an etched line two pixels thick still
      // counts as one line.
      lines += frame && !in_line;
      in_line = frame;
    }
    QCOMPARE(lines, 1);
    // And the covered part of the lower box looks as the upper box alone does.
    const QImage alone = top->grab().toImage();
    // QRect::bottom() is the last row inside the box, hence the + 1: 112 - 104 + 1 = 9 shared
    // rows.
    const int overlap = top->geometry().bottom() - bottom->geometry().top() + 1;
    QVERIFY(overlap > 0);
    for (int y = top->height() - overlap; y < top->height(); ++y)
      for (int cx = 0; cx < top->width(); ++cx) {
        // The grab of the box alone starts at its own corner, so its pixel (cx, y) is compared
        // with the window's pixel moved by the box's position.
        const QPoint at(top->x() + cx, top->y() + y);
        const QWidget* shown = window_->childAt(at);
        // A pixel counts if the box itself or one of its children is on top. For GroupBox3 this
        // leaves out its last column, which GroupBox4 covers.
        if (shown != top && !top->isAncestorOf(shown)) continue;  // under the box to its right
        QCOMPARE(picture.pixelColor(at), alone.pixelColor(cx, y));
      }
  }

  void tab_goes_round_the_cycle() {
    // The list stands at both ends: 16 controls take the focus, and the 16th Tab must come back to
    // the first. They are the controls marked as taking focus in controls_data.
    const QStringList cycle = {"liste",        "Button1",  "renommer",  "Trier",     "Button3",
                               "Button4",      "Button6",  "Directory", "cDrive",    "init_liste_scan",
                               "Directorysav", "Drivesav", "ck_image1", "ck_image2", "ck_image3",
                               "ck_image4",    "liste"};
    controls_->liste->setFocus();
    QStringList seen = {QApplication::focusWidget()->objectName()};
    for (int i = 1; i < cycle.size(); ++i) {
      // The key goes to whatever has the focus at that moment, so each step starts from where the
      // last one arrived.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen << QApplication::focusWidget()->objectName();
    }
    // Comparing the whole path at the end makes a failure show where the order departs.
    QCOMPARE(seen, cycle);
  }

  void no_caption_is_cut_off_data() {
    QTest::addColumn<QFont>("font");
    // The row exists only where Wine's font can be registered. The other rows are there on every
    // machine.
    if (ti::register_window_font()) QTest::newRow("Wine's MS Sans Serif") << ti::window_font();
    QTest::newRow("the platform's substitute")
        << ti::fitted_to_layout(QFont(QStringLiteral("DejaVu Sans"), 8));
    QTest::newRow("the default sans font") << ti::fitted_to_layout(QFont(QStringLiteral("Sans Serif"), 8));
    QTest::newRow("the scalable stand-in")
        << ti::fitted_to_layout(QFont(QString::fromLatin1(ti::kScalableFontFamily), 8));
  }

  void no_caption_is_cut_off() {
    QFETCH(QFont, font);
    // QVERIFY2 leaves the function at the first failure, so the old font is put back by a
    // destructor. Otherwise one failing row would spoil the following rows and tests.
    struct FontKept {
      QWidget* window;
      QFont font;
      ~FontKept() { window->setFont(font); }
    } kept{window_.get(), window_->font()};
    window_->setFont(font);
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
      // Trees, drive boxes, the bar and the quadrant boxes have no caption and so nothing to
      // measure.
      if (caption_of(widget).isEmpty()) continue;
      const auto [needed, room] = caption_room(widget);
      QVERIFY2(needed <= room,
               qPrintable(widget->objectName() + QStringLiteral(": ") + QString::number(needed) +
                          QStringLiteral(" > ") + QString::number(room)));
    }
    // The status label's longest text still ends before the window's edge.
    controls_->info->set_caption(QStringLiteral("Enregistrement..."));
    QVERIFY(controls_->info->geometry().right() < window_->width());
    // The next test expects the label to be 60 wide, which is the width of this caption and not of
    // the longer one.
    controls_->info->set_caption(QStringLiteral("Avancement"));
  }

  void wine_font_is_used_at_its_size() {
    if (!ti::register_window_font()) QSKIP("Wine's fonts are not installed");
    QVERIFY(wine_font());
    QCOMPARE(window_->font().pointSizeF(), 8.0);
    // The same widths as in the table of controls_data, here required outright because the font is
    // known to be present.
    QCOMPARE(controls_->info->width(), 60);
    QCOMPARE(controls_->Label1->width(), 80);
  }

  // The rows run in order on the one window, each from the size the last one left. The final row
  // brings back 734 x 491, on which picture_of_the_window depends.
  void resizing_moves_nothing_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("larger") << QSize(1000, 700);
    QTest::newRow("smaller") << QSize(300, 200);
    QTest::newRow("back") << QSize(734, 491);
  }

  void resizing_moves_nothing() {
    QFETCH(QSize, size);
    std::vector<std::pair<QWidget*, QRect>> before;
    // Takes the window's direct children and the children of those, which reaches the controls
    // inside the group boxes. Parts nested deeper are left to the widgets that own them.
    for (QWidget* widget : window_->findChildren<QWidget*>())
      if (widget->parentWidget() == window_.get() || widget->parentWidget()->parentWidget() == window_.get())
        before.emplace_back(widget, widget->geometry());
    window_->resize(size);
    // Lets pending layout and resize events run first. Without this a control that moves late
    // would go unnoticed.
    QCoreApplication::processEvents();
    for (const auto& [widget, geometry] : before) QCOMPARE(widget->geometry(), geometry);
  }

  void maximising_moves_nothing() {
    const QRect list = controls_->liste->geometry();
    const QRect bar = controls_->avancement->geometry();
    window_->showMaximized();
    QCoreApplication::processEvents();
    QCOMPARE(controls_->liste->geometry(), list);
    QCOMPARE(controls_->avancement->geometry(), bar);
    window_->showNormal();
    // Sets the size explicitly instead of relying on the window system to restore it, as the next
    // test begins by checking it.
    window_->resize(734, 491);
  }

  // A picture of the window for a person to look at.
  void picture_of_the_window() {
    QCOMPARE(window_->size(), QSize(734, 491));
    controls_->liste->add_line("/tiles/12A18C215t.bmp");
    // The output folder is a string literal joined to the name at compile time, and the .png
    // ending tells Qt which format to write.
    const QString file = QStringLiteral(TI_TEST_OUTPUT_DIR "/traitement_images.png");
    QVERIFY(window_->grab().save(file));
    // The line was added only for the picture, so the list is left empty again.
    controls_->liste->clear();
    qInfo("window picture: %s", qPrintable(file));
  }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after it.
// Without that its slots have no meta-object code and the program does not link.
TI_QTEST_MAIN(WindowLayoutTest)
#include "window_layout_test.moc"
