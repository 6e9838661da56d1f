// Building and editing the file list: "Scan", the single-file dialog,
// "supprimer" and "Re initialiser".
#include <QAbstractItemView>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/files/paths.h"
#include "core/messages.h"
#include "reference/bitmap.h"
#include "test_main.h"
#include "ui/directory_list_box.h"
#include "ui/drives.h"
#include "ui/list_box.h"
#include "ui/list_item_delegate.h"
#include "ui/open_dialog.h"
#include "ui/speed_button.h"
#include "ui/traitements_images.h"
#include "ui_test_support.h"

namespace {

// Drives the real window to check what goes into the file list, what comes out, and how a path is
// shown there. For most tests, files are laid out in a fresh temporary folder, open_window starts
// the window in it, and buttons, dialog or drops act on the list, whose lines are then compared
// with full paths. The order matters: files and the current folder come before the window, and
// answers to modal dialogs are queued in a ModalScript before the click that opens them. The
// helpers at the top translate between Qt's strings and the core's, and act inside Qt's own file
// dialog.
QStringList lines(const ti::ListBox& list) {
  QStringList texts;
  for (int i = 0; i < list.count(); ++i) texts << list.item(i)->text();
  return texts;
}

// Gives the first row whose whole text matches, or -1. Callers pass the result straight to
// click_row, so the folder has to be in the tree by then.
int row_of(const ti::DirectoryListBox& tree, const QString& text) {
  for (int i = 0; i < tree.count(); ++i)
    if (tree.item(i)->text() == text) return i;
  return -1;
}

// Sends a real mouse click to the middle of the row, in viewport coordinates, so the tree reacts
// as it would to a user. The row must exist, since its item is used unchecked.
void click_row(ti::DirectoryListBox& tree, int row) {
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(tree.item(row)).center());
}

// The core holds paths as UTF-8 in std::string, while widgets and comparisons use QString.
QString q(const std::string& text) { return QString::fromStdString(text); }

// A file picked in the dialog's list, as a click there does.
void choose(QFileDialog& dialog, const QString& path) {
  // The dialog has a list view and a detailed view, and the visible one is given the focus. While
  // the file name box has the focus, selectFile leaves its text alone in an open dialog, and
  // confirming would then miss the chosen file.
  for (const char* view : {"listView", "treeView"}) {
    auto* files = dialog.findChild<QAbstractItemView*>(QString::fromLatin1(view));
    if (files != nullptr && files->isVisible()) files->setFocus();
  }
  dialog.selectFile(path);
}

// A name typed into the dialog's file name box.
void type(QFileDialog& dialog, const QString& name) {
  // The box is found by the object name Qt gives it in its own dialog. A native system dialog has
  // no such child, so this depends on the dialog not being native.
  dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
}

// "Open", as its button does.
void confirm(QFileDialog& dialog) { static_cast<QDialog&>(dialog).accept(); }

// The rows inserted into a list, first and last, one pair a change.
class Insertions : public QObject {
 public:
  explicit Insertions(const ti::ListBox& list) {
    // Passing this as the context ties the connection to the recorder's life: once it is
    // destroyed, later insertions no longer reach the lambda and its list.
    connect(list.model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { changes.emplace_back(first, last); });
  }
  // Both ends are inclusive, as in rowsInserted: {0, 3} means four rows put in by one change,
  // while four separate additions would give four pairs.
  std::vector<std::pair<int, int>> changes;
};

}  // namespace

// Qt Test runs init and cleanup around each test function and each of its data rows, so no row
// sees the files or the window of another. The window is not made in init, because tests first
// need to put files in the folder.
class FileListTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ti::test::TempDir> folder_;
  std::unique_ptr<Ttraitement_Images> window_;
  // Optional because the controls can be looked up only once a window exists.
  std::optional<ti::test::WindowControls> controls_;

  // A window started in a fresh folder holding `setup`'s files.
  void open_window() {
    // The tree starts in the current folder, so this must come before the window is made. Several
    // tests press "Scan" without selecting a folder and count on it.
    ti::change_current_folder(folder_->str());
    window_ = std::make_unique<Ttraitement_Images>();
    // The controls belong to this window, so they are looked up again whenever a new window is
    // made.
    controls_.emplace(*window_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  // An empty file is enough where only names matter: the scan lists by name and does not need a
  // readable bitmap. A folder within the name must already exist.
  void touch(const std::string& name) { ti::test::write_file(folder_->file(name), {}); }

 private slots:
  void init() { folder_ = std::make_unique<ti::test::TempDir>(); }
  // The order runs from user to used: the controls refer to the window's widgets, and the window
  // shows the folder.
  void cleanup() {
    controls_.reset();
    window_.reset();
    folder_.reset();
  }

  // An entry is listed when its name ends in ".bmp" in any case and it lies directly in the
  // folder. Hidden files and folders with such a name count too.
  void scan_lists_the_bmp_entries_data() {
    QTest::addColumn<QString>("entry");  // a trailing "/" makes a folder
    QTest::addColumn<bool>("listed");
    QTest::newRow("a tile") << "a.bmp" << true;
    QTest::newRow("upper case") << "B.BMP" << true;
    QTest::newRow("mixed case") << "c.Bmp" << true;
    QTest::newRow("a hidden file") << ".cache.bmp" << true;
    // The whole name is the extension, so a test that asks for something before the dot would lose
    // this entry.
    QTest::newRow("nothing before the extension") << ".bmp" << true;
    QTest::newRow("a folder named like a tile") << "x.bmp/" << true;
    QTest::newRow("another extension") << "c.txt" << false;
    QTest::newRow("a longer extension") << "d.bmpx" << false;
    QTest::newRow("bmp not last") << "e.bmp.txt" << false;
    QTest::newRow("no dot") << "bmp" << false;
    // The scan does not go down into sub-folders, and "sub" itself has no matching name, so the
    // list stays empty.
    QTest::newRow("inside a sub-folder") << "sub/f.bmp" << false;
  }

  void scan_lists_the_bmp_entries() {
    QFETCH(QString, entry);
    QFETCH(bool, listed);
    const std::string name = entry.toStdString();
    // The slash marks the entry as a folder and is not part of its name: "x.bmp/" makes the folder
    // "x.bmp".
    if (name.back() == '/') {
      folder_->make_folder(name.substr(0, name.size() - 1));
    } else {
      // For "sub/f.bmp" the folder "sub" has to be there before the file can be written into it.
      if (name.find('/') != std::string::npos) folder_->make_folder(name.substr(0, name.find('/')));
      touch(name);
    }
    open_window();
    ti::test::ModalScript script;
    controls_->Button3->click();
    // The list holds full paths, and a folder's entry has no separator at its end.
    const std::string expected = folder_->file(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
    QCOMPARE(lines(*controls_->liste), listed ? QStringList{q(expected)} : QStringList{});
    QCOMPARE(script.unexpected, 0);
  }

  // With the box ticked, the list is emptied before each scan, so two tiles remain however often
  // it runs. Unticked, the count is 1 + 2 x scans: 3 after one scan and 5 after two.
  void scan_keeps_or_empties_the_list_data() {
    QTest::addColumn<bool>("empty_first");
    QTest::addColumn<int>("scans");
    QTest::addColumn<int>("expected");  // entries of the two-tile folder, plus "old"
    QTest::newRow("ticked, once") << true << 1 << 2;
    QTest::newRow("ticked, twice") << true << 2 << 2;
    QTest::newRow("unticked, once") << false << 1 << 3;
    QTest::newRow("unticked, twice lists twice") << false << 2 << 5;
  }

  void scan_keeps_or_empties_the_list() {
    QFETCH(bool, empty_first);
    QFETCH(int, scans);
    QFETCH(int, expected);
    touch("a.bmp");
    touch("b.bmp");
    open_window();
    controls_->liste->add_line("old");
    controls_->init_liste_scan->setChecked(empty_first);
    for (int i = 0; i < scans; ++i) controls_->Button3->click();
    const QStringList found = lines(*controls_->liste);
    QCOMPARE(found.size(), expected);
    QCOMPARE(found.contains(QStringLiteral("old")), !empty_first);
    // Unticked, a second scan adds the same path again: entries are not checked for duplicates.
    QCOMPARE(found.count(q(folder_->file("a.bmp"))), empty_first ? 1 : scans);
  }

  void scan_of_an_empty_folder_still_empties_the_list() {
    open_window();
    controls_->liste->add_line("old");
    ti::test::ModalScript script;
    // The box is left as the window sets it, which is ticked. The list is emptied even though the
    // scan then finds nothing to put in.
    controls_->Button3->click();
    QCOMPARE(controls_->liste->count(), 0);
    QCOMPARE(script.unexpected, 0);
  }

  void scan_reads_the_selected_not_the_open_folder() {
    touch("open.bmp");
    const std::string sub = folder_->make_folder("sub");
    ti::test::write_file(sub + ti::kPathSeparator + "selected.bmp", {});
    open_window();
    ti::DirectoryListBox& tree = *controls_->Directory;
    // A single click selects "sub" without opening it, so the selected folder and the open one now
    // differ. Were the open one read, open.bmp would be listed.
    click_row(tree, row_of(tree, QStringLiteral("sub")));
    QCOMPARE(tree.selected_folder(), sub);
    controls_->Button3->click();
    QCOMPARE(lines(*controls_->liste), QStringList{q(sub + ti::kPathSeparator + "selected.bmp")});
    // Scanning must not move the program elsewhere either: the tree's open folder and the current
    // folder are still the starting one.
    QCOMPARE(tree.directory(), ti::current_folder());
    QCOMPARE(tree.directory(), folder_->str());
  }

  // A drive's root ends in its separator, so every entry holds two in a row;
  // such an entry still names the file.
  void scan_of_a_root_doubles_the_separator() {
    // This tile needs real contents, because it is loaded at the end to show that the entry leads
    // to it.
    ti::test::write_file(folder_->file("12A18C215t.bmp"), ti::test::solid_tile(2, 2, 0x00FF00));
    open_window();
    ti::DirectoryListBox& tree = *controls_->Directory;
    // Declaring the temporary folder a drive makes the tree treat it as a root, without touching a
    // real one.
    tree.set_drives({folder_->str()});
    tree.set_directory(folder_->str());
    // A root's path already ends in a separator and the scan adds its own before the name, which
    // makes the two.
    QCOMPARE(tree.selected_folder(), folder_->str() + ti::kPathSeparator);
    controls_->Button3->click();
    const std::string entry = folder_->str() + ti::kPathSeparator + ti::kPathSeparator + "12A18C215t.bmp";
    QCOMPARE(lines(*controls_->liste), QStringList{q(entry)});
    ti::Bitmap bitmap;
    // The system reads two separators in a row as one, so the path opens, and the width of 2 shows
    // it is the tile written above.
    ti::load_bitmap(entry, bitmap);
    QCOMPARE(bitmap.width(), 2);
  }

  void scan_of_a_vanished_folder_adds_nothing() {
    const std::string sub = folder_->make_folder("gone");
    open_window();
    click_row(*controls_->Directory, row_of(*controls_->Directory, QStringLiteral("gone")));
    // The folder goes after it was selected, so the tree still points to something that is no
    // longer there. This kind of remove takes a folder only when it is empty, as it is here.
    std::filesystem::remove(ti::fs_path(sub));
    controls_->liste->add_line("old");
    // Unticked, so that "old" stays and the comparison shows that nothing was added, rather than
    // that the list was emptied.
    controls_->init_liste_scan->setChecked(false);
    ti::test::ModalScript script;
    controls_->Button3->click();
    QCOMPARE(lines(*controls_->liste), QStringList{QStringLiteral("old")});
    // A missing folder counts as an empty one and raises no box, unlike the unreadable folder in
    // the next test.
    QCOMPARE(script.unexpected, 0);
  }

#ifndef _WIN32
  // A folder the user may not read: the scan says so in the error box, with
  // the system's reason, and adds nothing.
  void scan_of_a_folder_that_cannot_be_read_says_why() {
    namespace fs = std::filesystem;
    const std::string locked = folder_->make_folder("locked");
    touch("locked/a.bmp");
    // The parent folder must stay open to other users. Otherwise the scan would already fail on
    // the way to "locked", and not at the folder under test.
    fs::permissions(folder_->path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    // From here on only the owner may enter. The tile was written before, so there is something
    // the scan would find if it got in.
    fs::permissions(ti::fs_path(locked), fs::perms::owner_all);
    open_window();
    click_row(*controls_->Directory, row_of(*controls_->Directory, QStringLiteral("locked")));
    controls_->liste->add_line("old");
    controls_->init_liste_scan->setChecked(false);
    ti::test::ModalScript script;
    script.then_box();
    {
      // The block limits this object to the click, so that the checks and the removal of the
      // folder run outside its scope.
      const ti::test::AsNobody nobody;
      controls_->Button3->click();
    }
    QCOMPARE(script.boxes.size(), std::size_t{1});
    // The message names the folder and then gives the system's own text for EACCES, fetched at run
    // time because its wording depends on the system.
    QCOMPARE(script.boxes.front().text,
             QStringLiteral("Cannot read folder \"%1\". %2.")
                 .arg(q(locked), QString::fromStdString(ti::system_reason(EACCES))));
    QCOMPARE(script.boxes.front().icon, QMessageBox::Critical);
    QCOMPARE(lines(*controls_->liste), QStringList{QStringLiteral("old")});
  }
#endif

  void scan_with_nothing_selected_fails_after_emptying() {
    touch("a.bmp");
    open_window();
    controls_->liste->add_line("old");
    controls_->Directory->clearSelection();
    ti::test::ModalScript script;
    script.then_box();
    controls_->Button3->click();
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes.front().text, QStringLiteral("List index out of bounds (-1)"));
    // The list is emptied before the selection is looked at, so "old" is lost although the scan
    // fails, and a.bmp is not added.
    QCOMPARE(controls_->liste->count(), 0);
  }

  void dialog_appends_the_confirmed_file_data() {
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("name");
    QTest::newRow("a chosen file") << false << "a.bmp";
    // The dialog accepts a name that does not exist, so a missing file becomes an entry like any
    // other.
    QTest::newRow("a typed name of a missing file") << true << "missing.bmp";
    // The "*.bmp" filter limits what the dialog shows, not what it returns.
    QTest::newRow("any extension") << false << "notes.txt";
  }

  void dialog_appends_the_confirmed_file() {
    QFETCH(bool, typed);
    QFETCH(QString, name);
    touch("a.bmp");
    touch("notes.txt");
    open_window();
    controls_->liste->add_line("old");
    // The entry is there before the dialog closes.
    bool open_when_added = false;
    // Takes a look at the moment the dialog asks whether it may close: two lines, "old" and the
    // new one, with a modal window still active.
    connect(controls_->Dialog_file, &ti::OpenDialog::can_close, this, [&](bool&) {
      open_when_added = controls_->liste->count() == 2 && QApplication::activeModalWidget() != nullptr;
    });
    ti::test::ModalScript script;
    // The steps run from inside the dialog's own event loop, since the click further down does not
    // return until the dialog is closed.
    script.then([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      QVERIFY(dialog != nullptr);
      QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("*.bmp")});
      // AnyFile lets a missing name through. ExistingFile would refuse it and keep the dialog
      // open.
      QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
      QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
      // Qt gives folders with "/" on every platform while the core uses the system's separator, so
      // one side is converted before comparing.
      QCOMPARE(QDir::toNativeSeparators(dialog->directory().absolutePath()), q(folder_->str()));
      if (typed)
        type(*dialog, name);
      else
        choose(*dialog, q(folder_->file(name.toStdString())));
      confirm(*dialog);
    });
    controls_->SpeedButton2->click();
    QVERIFY(script.all_done());
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(script.left_open, 0);
    QCOMPARE(lines(*controls_->liste),
             (QStringList{QStringLiteral("old"), q(folder_->file(name.toStdString()))}));
    QVERIFY(open_when_added);
    // The dialog keeps the confirmed name, which is where its next opening starts.
    QCOMPARE(controls_->Dialog_file->file_name(), q(folder_->file(name.toStdString())));
  }

  // Qt's own texts in French, the types it shows too, and the detailed list
  // wide enough that each column shows its heading and its usual contents
  // whole.
  void dialog_in_french_with_readable_columns() {
    touch("a.bmp");
    folder_->make_folder("sub");
    open_window();
    ti::test::ModalScript script;
    // What the dialog shows is gathered here while it is open and compared after it has closed.
    QString cancel, look_in, folder_type;
    QStringList headings;
    bool columns_fit = false;
    script.then([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      QVERIFY(dialog != nullptr);
      auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      QVERIFY(buttons != nullptr);
      // The "&" that marks a button's shortcut letter is taken out, so the comparison does not
      // depend on which letter has it.
      cancel = buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&'));
      look_in = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))->text();
      auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      // The detailed view must be the visible one, since column widths mean nothing in the plain
      // list.
      QVERIFY(files != nullptr && files->isVisible());
      QHeaderView* header = files->header();
      const QFontMetrics heading(header->font());
      columns_fit = true;
      int right = 0;
      for (int i = 0; i < header->count(); ++i) {
        // A hidden column takes no room and shows no heading, so it is left out of both the list
        // and the widths.
        if (header->isSectionHidden(i)) continue;
        const QString text = files->model()->headerData(i, Qt::Horizontal).toString();
        headings << text;
        columns_fit &= header->sectionSize(i) > heading.horizontalAdvance(text);
        // After the loop this is the right edge of the last visible column. It must lie within the
        // viewport, or the user would have to scroll sideways to see it.
        right = header->sectionViewportPosition(i) + header->sectionSize(i);
      }
      columns_fit &= right <= files->viewport()->width();
      // Day, month, hour and minute have two digits each, which makes this date about as wide as a
      // short one gets.
      const QString date =
          QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
      // Column 3 of Qt's file system model is the date of change; column 2, used below, is the
      // type.
      columns_fit &= header->sectionSize(3) > QFontMetrics(files->font()).horizontalAdvance(date);
      if (auto* model = qobject_cast<QFileSystemModel*>(files->model())) {
        const QModelIndex sub = model->index(QDir(q(folder_->str())).filePath(QStringLiteral("sub")), 2);
        // The model collects file details on a thread of its own, so the type may be empty at
        // first and has to be waited for.
        QTRY_VERIFY(!sub.data().toString().isEmpty());
        folder_type = sub.data().toString();
      }
      dialog->reject();
    });
    controls_->SpeedButton2->click();
    QVERIFY(script.all_done());
    QCOMPARE(cancel, QStringLiteral("Annuler"));
    QCOMPARE(look_in, QStringLiteral("Voir dans :"));
    QVERIFY2(headings.size() == 4 && headings.front() == QStringLiteral("Nom"),
             qPrintable(headings.join(',')));
    QVERIFY2(columns_fit, qPrintable(headings.join(',')));
    QCOMPARE(folder_type, QStringLiteral("Dossier"));
    // The word for a drive comes from the icon provider and not from the dialog, so its
    // translation is checked separately.
    QCOMPARE(QFileIconProvider().type(QFileInfo(QDir::rootPath())), QStringLiteral("Disque"));
  }

  void dialog_cancelled_appends_nothing() {
    open_window();
    ti::test::ModalScript script;
    // Rejecting closes the dialog without a confirmed name, and it is the confirmation that adds
    // an entry.
    script.then([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    controls_->SpeedButton2->click();
    QVERIFY(script.all_done());
    QCOMPARE(controls_->liste->count(), 0);
  }

  void dialog_starts_from_the_last_confirmed_name() {
    const std::string sub = folder_->make_folder("sub");
    const std::string b = sub + ti::kPathSeparator + "b.bmp";
    ti::test::write_file(b, {});
    open_window();
    ti::test::ModalScript script;
    // Steps are used up in the order queued: the first click on the button gets this one, the
    // second click gets the next.
    script.then([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      choose(*dialog, q(b));
      confirm(*dialog);
    });
    QString second_start;
    script.then([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      // Read before anything is chosen, so it is the dialog's own starting name. value(0) gives an
      // empty string rather than failing if there is none.
      second_start = QDir::toNativeSeparators(dialog->selectedFiles().value(0));
      dialog->reject();
    });
    controls_->SpeedButton2->click();
    controls_->SpeedButton2->click();
    QVERIFY(script.all_done());
    QCOMPARE(script.left_open, 0);
    QCOMPARE(second_start, q(b));
    // The second dialog was cancelled, so the name it started with is not added again.
    QCOMPARE(lines(*controls_->liste), QStringList{q(b)});
  }

  void supprimer_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("after");
    const QStringList abc = {"a", "b", "c"};
    QTest::newRow("the middle one") << abc << 1 << QStringList{"a", "c"};
    QTest::newRow("the last one") << abc << 2 << QStringList{"a", "b"};
    // The removal goes by row and not by text, so the other "a" stays.
    QTest::newRow("the first of two equal") << QStringList{"a", "a"} << 0 << QStringList{"a"};
    QTest::newRow("none selected") << abc << -1 << abc;
    QTest::newRow("empty list") << QStringList{} << -1 << QStringList{};
  }

  void supprimer() {
    QFETCH(QStringList, entries);
    QFETCH(int, selected);
    QFETCH(QStringList, after);
    open_window();
    for (const QString& entry : entries) controls_->liste->add_line(entry.toStdString());
    if (selected >= 0) controls_->liste->setCurrentRow(selected);
    // Adding lines selects nothing by itself, so the rows with -1 really start without a
    // selection.
    QCOMPARE(controls_->liste->item_index(), selected);
    ti::test::ModalScript script;
    controls_->Button4->click();
    QCOMPARE(lines(*controls_->liste), after);
    // Qt moves the current row to a neighbour when one is removed. The button must clear it, or a
    // second press would remove an entry the user did not pick.
    QCOMPARE(controls_->liste->item_index(), -1);
    QVERIFY(controls_->liste->selectedItems().isEmpty());
    QCOMPARE(script.unexpected, 0);
  }

  void re_initialiser_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("empty_before_scan");
    QTest::newRow("entries, box ticked") << QStringList{"a", "b"} << true;
    QTest::newRow("entries, box unticked") << QStringList{"a", "b"} << false;
    QTest::newRow("empty list") << QStringList{} << true;
  }

  void re_initialiser() {
    QFETCH(QStringList, entries);
    QFETCH(bool, empty_before_scan);
    open_window();
    for (const QString& entry : entries) controls_->liste->add_line(entry.toStdString());
    // On an empty list there is no row 0 and the call selects nothing, so the same line serves
    // that row too.
    controls_->liste->setCurrentRow(0);
    controls_->init_liste_scan->setChecked(empty_before_scan);
    controls_->Button6->click();
    QCOMPARE(controls_->liste->count(), 0);
    // The button empties the list and leaves the scan option as the user set it.
    QCOMPARE(controls_->init_liste_scan->isChecked(), empty_before_scan);
  }

  // A path too long for its room keeps its file name whole, and as much of
  // its beginning as fits.
  void shown_path_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("room");  // as wide as this text
    QTest::addColumn<QString>("starts");
    QTest::addColumn<QString>("ends");
    QTest::addColumn<QString>("separator");
    const QString path = QStringLiteral("/home/claire/cartes/une campagne de 2019/tuiles/12A18C215t.bmp");
    // The separator is an argument of shown_path, so Windows paths can be checked on any system.
    const QString windows = QStringLiteral("D:\\cartes\\une campagne de 2019\\tuiles\\12A18C215t.bmp");
    // clang-format off
    QTest::newRow("fits") << path << path << path << path << "/";
    // The room is that of a shorter text, so something has to go from the middle. The beginning
    // stays, and so does the "s" that ends "tuiles", just before the file name.
    QTest::newRow("a long folder") << path << "/home/claire/c/12A18C215t.bmp" << "/home" << "s/12A18C215t.bmp" << "/";
    QTest::newRow("Windows' separator") << windows << "D:\\cartes\\un\\12A18C215t.bmp" << "D:\\c" << "s\\12A18C215t.bmp" << "\\";
    // The cut falls at the last separator, so the folder part itself ends in one and the file name
    // still follows a separator.
    QTest::newRow("a root's doubled separator") << "/media/clé//12A18C215t.bmp" << "/me//12A18C215t.bmp" << "/" << "/12A18C215t.bmp" << "/";
    // When nothing but the name fits, the folder and the separator both go.
    QTest::newRow("room for the name alone") << path << "12A18C215t.bmp" << "12A18C215t.bmp" << "12A18C215t.bmp" << "/";
    // Here the name itself is too wide and is shortened in its middle, keeping its first and last
    // letters.
    QTest::newRow("a name too long") << path << "12A18C" << "1" << "p" << "/";
    QTest::newRow("no separator") << "12A18C215t.bmp" << "12A18C" << "1" << "p" << "/";
    // clang-format on
  }

  void shown_path() {
    QFETCH(QString, path);
    QFETCH(QString, room);
    QFETCH(QString, starts);
    QFETCH(QString, ends);
    QFETCH(QString, separator);
    const QFontMetricsF metrics(QApplication::font());
    // The room is measured in the application's font from a sample text, so the rows hold for any
    // font, which a fixed number of pixels would not.
    const qreal width = metrics.horizontalAdvance(room);
    const QString shown = ti::shown_path(path, metrics, width, separator.front());
    QVERIFY2(shown.startsWith(starts) && shown.endsWith(ends), qPrintable(shown));
    // Whatever is cut, the result must not be wider than its room, the mark for the omission
    // included.
    QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
    // The path comes back unchanged exactly when it has its full width, which is the "fits" row.
    QCOMPARE(shown == path, room == path);
  }

  // After a scan of a folder deep down, every line shows its file name; the
  // entries, what the jobs read and what "supprimer" removes, stay the full
  // paths, and each shows whole as its line's tooltip.
  void long_paths_show_their_file_name() {
    // The folder names are long so that the paths cannot fit on a line; the check on shown !=
    // entry below depends on it.
    const std::string deep = folder_->make_folder("une campagne de relevés en 2019/les tuiles de la carte");
    const std::vector<std::string> names = {"12A18C215t.bmp", "3B9ACA00t.bmp", "1DCD6500t.bmp"};
    for (const std::string& name : names) ti::test::write_file(deep + ti::kPathSeparator + name, {});
    open_window();
    controls_->Directory->set_directory(deep);
    controls_->Button3->click();
    ti::ListBox& list = *controls_->liste;
    QCOMPARE(list.count(), 3);
    // Lets pending layout and paint events run, so that the lines are measured at the list's final
    // width.
    QCoreApplication::processEvents();
    QStringList full;
    for (int row = 0; row < list.count(); ++row) {
      const QString entry = q(list.line(row));
      full << entry;
      QVERIFY(entry.startsWith(q(deep + ti::kPathSeparator)));
      QCOMPARE(list.item(row)->data(Qt::ToolTipRole).toString(), entry);
      const QString shown = list.shown_text(row);
      // The name is taken with its separator, so the shown text must have the whole name and not
      // just its end.
      const QString name = entry.mid(entry.lastIndexOf(QLatin1Char(ti::kPathSeparator)));
      QVERIFY2(shown.endsWith(name) && shown != entry, qPrintable(shown));
      QVERIFY(shown.startsWith(entry.left(2)));
    }
    // A job is given the list's entries, so a shortened text in them would name no file.
    QCOMPARE(window_->job_request().entries.size(), std::size_t{3});
    QCOMPARE(q(window_->job_request().entries[1]), full[1]);

    // What a line draws is its shown text: drawn as a line of its own, it
    // looks the same.
    list.setCurrentRow(-1);
    // Row 3 now holds the already shortened text as its entry. It fits, so it is drawn as it
    // stands and can be compared with the shortened row 1.
    list.add_line(list.shown_text(1).toStdString());
    QCoreApplication::processEvents();
    const QImage drawn = list.viewport()->grab(list.visualItemRect(list.item(1))).toImage();
    const QImage alone = list.viewport()->grab(list.visualItemRect(list.item(3))).toImage();
    QCOMPARE(drawn, alone);
    // takeItem hands the item to the caller, so it has to be deleted here. That leaves the three
    // scanned rows for the removal below.
    delete list.takeItem(3);

    list.setCurrentRow(1);
    controls_->Button4->click();
    QCOMPARE(lines(list), (QStringList{full[0], full[2]}));
  }

  // Dropped on the list, a file goes in as the dialog puts it in, a folder as
  // "Scan" reads it, in the order dropped, after what the list holds, and
  // whatever "Vider  liste avant scan" says.
  void drops_append_data() {
    QTest::addColumn<QStringList>("dropped");  // below the folder; "/" ends a folder
    QTest::addColumn<bool>("empty_before_scan");
    QTest::newRow("a file") << QStringList{"a.bmp"} << true;
    QTest::newRow("any file, in the order dropped") << QStringList{"notes.txt", "b.BMP", "a.bmp"} << true;
    QTest::newRow("a folder") << QStringList{"tiles/"} << true;
    QTest::newRow("a folder, the box unticked") << QStringList{"tiles/"} << false;
    // "tiles/" comes twice and is added twice, and the empty folder adds nothing. With "old" this
    // makes 1 + 1 + 4 + 1 + 4 = 11 lines, of which the drop inserts rows 1 to 10.
    QTest::newRow("files and folders")
        << QStringList{"a.bmp", "tiles/", "notes.txt", "tiles/", "empty/"} << true;
  }

  void drops_append() {
    QFETCH(QStringList, dropped);
    QFETCH(bool, empty_before_scan);
    touch("a.bmp");
    touch("b.BMP");
    touch("notes.txt");
    folder_->make_folder("empty");
    const std::string tiles = folder_->make_folder("tiles");
    for (const char* name : {"12A18C215t.bmp", "x.Bmp", "readme.txt", ".hidden.bmp"})
      ti::test::write_file(tiles + ti::kPathSeparator + name, {});
    // A folder with a tile's name, which the scan lists as well. With the three bitmap names above
    // that makes the four entries expected below, readme.txt being left out.
    folder_->make_folder("tiles/inner.bmp");
    open_window();
    // What "Scan" makes of the folder, in one change of the list.
    controls_->Directory->set_directory(tiles);
    // The recorder is a QObject and cannot be copied, so it is built in place inside the optional.
    std::optional<Insertions> insertions(std::in_place, *controls_->liste);
    controls_->Button3->click();
    // The real scan serves as the model for a dropped folder, so its order need not be assumed
    // here.
    const QStringList scanned = lines(*controls_->liste);
    QCOMPARE(scanned.size(), 4);
    QCOMPARE(insertions->changes, (std::vector<std::pair<int, int>>{{0, 3}}));

    controls_->liste->clear();
    controls_->liste->add_line("old");
    controls_->init_liste_scan->setChecked(empty_before_scan);
    QList<QUrl> urls;
    QStringList expected{QStringLiteral("old")};
    for (const QString& name : dropped) {
      const bool folder = name.endsWith(QLatin1Char('/'));
      // The marking slash is cut off to get the path: "tiles/" becomes the folder's path ending in
      // "tiles".
      const QString path = q(folder_->file(name.chopped(folder ? 1 : 0).toStdString()));
      // A folder's address may end in a separator.
      urls << QUrl::fromLocalFile(QDir::fromNativeSeparators(path) +
                                  (folder ? QStringLiteral("/") : QString()));
      // A dropped file is expected whatever its extension, whereas a folder brings only what the
      // scan would list. "empty/" matches neither branch and adds nothing.
      if (!folder)
        expected << path;
      else if (name == QLatin1String("tiles/"))
        expected << scanned;
    }
    ti::test::ModalScript script;
    // The old recorder is destroyed with its connection and a new one starts after "old" was
    // added, so it sees the drop alone.
    insertions.emplace(*controls_->liste);
    QVERIFY(ti::test::drop(*controls_->liste, urls));
    QCOMPARE(lines(*controls_->liste), expected);
    // The whole drop went in as one change.
    QCOMPARE(insertions->changes, (std::vector<std::pair<int, int>>{{1, int(expected.size()) - 1}}));
    QCOMPARE(script.unexpected, 0);
    // The option applies to "Scan" alone: a drop keeps "old" even when the box is ticked, and
    // leaves the box as it is.
    QCOMPARE(controls_->init_liste_scan->isChecked(), empty_before_scan);
  }

  // Lines gathered before an error still go in, together, and the error
  // goes on to the handler's guard.
  void lines_gathered_before_an_error_go_in() {
    ti::ListBox list;
    list.add_line("old");
    Insertions insertions(list);
    try {
      // The list passes in a function that gathers lines, and inserts them together once the
      // callback ends, even when it ends by throwing.
      list.add_lines([](const ti::ListBox::LineSink& add) {
        add("a");
        add("b");
        throw ti::Error("I/O error 5");
      });
      // Reached only if add_lines swallowed the error, which would keep the user from hearing of
      // it.
      QFAIL("no error");
    } catch (const ti::Error& error) {
      QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("I/O error 5"));
    }
    QCOMPARE(lines(list), (QStringList{"old", "a", "b"}));
    // One pair for rows 1 to 2: the two lines went in as a single change, after "old".
    QCOMPARE(insertions.changes, (std::vector<std::pair<int, int>>{{1, 2}}));
    // Lines that go in this way get their tooltip too, just as on the normal path.
    QCOMPARE(list.item(2)->data(Qt::ToolTipRole).toString(), QStringLiteral("b"));
  }

  // What names no local file is refused, and adds nothing.
  void drops_of_no_local_file_are_refused_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    // Plain text is refused even when it reads like a file name, because it comes without a URL.
    QTest::newRow("text") << QList<QUrl>{} << QStringLiteral("12A18C215t.bmp");
    // The address ends in a bitmap's name, but its scheme is not that of a local file, and that
    // decides.
    QTest::newRow("a web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/12A18C215t.bmp"))}
                                   << QString();
  }

  void drops_of_no_local_file_are_refused() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    open_window();
    // The refusal is reported back to the source of the drag, which can then tell that nothing was
    // taken.
    QVERIFY(!ti::test::drop(*controls_->liste, urls, text));
    QCOMPARE(controls_->liste->count(), 0);
  }

  void the_list_has_no_keys_of_its_own() {
    open_window();
    controls_->liste->add_line("a");
    controls_->liste->setCurrentRow(0);
    controls_->liste->setFocus();
    // The row is current and the list has the focus, so the key does reach it. Removal is left to
    // "supprimer".
    QTest::keyClick(controls_->liste, Qt::Key_Delete);
    QTest::keyClick(controls_->liste, Qt::Key_Backspace);
    // A double click must neither remove the line nor change its text.
    QTest::mouseDClick(controls_->liste->viewport(), Qt::LeftButton, {},
                       controls_->liste->visualItemRect(controls_->liste->item(0)).center());
    QCOMPARE(lines(*controls_->liste), QStringList{QStringLiteral("a")});
  }
};

TI_QTEST_MAIN(FileListTest)
#include "file_list_test.moc"
