// The folder trees and the drive selectors: items, selection against
// opening, the selected folder, the current folder, and changes of drive.
#include <QtTest>

#include <filesystem>
#include <memory>

#include "core/files/paths.h"
#include "core/messages.h"
#include "test_main.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/drives.h"
#include "ui/list_item_delegate.h"
#include "ui/traitements_images.h"
#include "ui_test_support.h"

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QStringList captions(const ti::DirectoryListBox& tree) {
  QStringList texts;
  for (int i = 0; i < tree.count(); ++i) texts << tree.item(i)->text();
  return texts;
}

int row_of(const ti::DirectoryListBox& tree, const QString& text) {
  for (int i = 0; i < tree.count(); ++i)
    if (tree.item(i)->text() == text) return i;
  return -1;
}

QPoint centre_of(const ti::DirectoryListBox& tree, int row) {
  return tree.visualItemRect(tree.item(row)).center();
}

void click(ti::DirectoryListBox& tree, int row) {
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, centre_of(tree, row));
}

void double_click(ti::DirectoryListBox& tree, int row) {
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, centre_of(tree, row));
}

// The user picks `drive` in the selector, also when it is the one shown.
void choose(ti::DriveComboBox& selector, const std::string& drive) {
  for (int i = 0; i < static_cast<int>(selector.drives().size()); ++i) {
    if (selector.drives()[static_cast<std::size_t>(i)] == drive) {
      selector.setCurrentIndex(i);
      emit selector.activated(i);
      return;
    }
  }
  QFAIL("no such drive");
}

// The tree's captions below the drive's root, down to the open folder.
QStringList steps_to(const std::string& drive, const std::string& folder) {
  const std::string rest = folder.substr(ti::with_final_separator(drive).size());
  return q(rest).split(QLatin1Char(ti::kPathSeparator), Qt::SkipEmptyParts);
}

// The caption of a drive's root item: on Windows in lower case ("c:\\"), as
// Windows' own drive lists write it.
QString root_caption(const std::string& drive) {
#ifdef _WIN32
  return q(ti::with_final_separator(drive)).toLower();
#else
  return q(drive);
#endif
}

// The system's error numbers for a folder that is a file, and for a path
// through a file.
#ifdef _WIN32
constexpr int kNotAFolder = 267;  // ERROR_DIRECTORY
constexpr int kThroughAFile = 3;  // ERROR_PATH_NOT_FOUND
#else
constexpr int kNotAFolder = 20;  // ENOTDIR
constexpr int kThroughAFile = 20;
#endif

}  // namespace

class FolderTreeTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ti::test::TempDir> folder_;

 private slots:
  void init() {
    folder_ = std::make_unique<ti::test::TempDir>();
    ti::change_current_folder(folder_->str());
  }
  void cleanup() { folder_.reset(); }

  void items_from_the_root_to_the_open_folder_then_its_sub_folders() {
    for (const char* name : {"b", "A", "c", ".hidden", "B2", "a1"}) folder_->make_folder(name);
    folder_->make_folder("b/inner");
    ti::test::write_file(folder_->file("file.bmp"), {});
#ifndef _WIN32
    // Wine makes no directory symlinks (Windows needs a privilege for them).
    std::filesystem::create_directory_symlink(ti::fs_path(folder_->file("c")),
                                              ti::fs_path(folder_->file("link")));
#endif
    const ti::DirectoryListBox tree;
    const std::string drive = tree.drive();
    QCOMPARE(drive, ti::drive_of(folder_->str(), ti::system_drives()));
    QStringList expected = {root_caption(drive)};
    expected << steps_to(drive, folder_->str());
    const int open_row = static_cast<int>(expected.size()) - 1;
    expected << "A"
             << "a1"
             << "b"
             << "B2"
             << "c";
#ifndef _WIN32
    expected << "link";
#endif
    QCOMPARE(captions(tree), expected);
    QCOMPARE(tree.selected_index(), open_row);
    // Indented like a path: one level a step, the sub-folders one further.
    for (int row = 0; row < tree.count(); ++row)
      QCOMPARE(tree.item(row)->data(ti::ListItemDelegate::kLevelRole).toInt(), std::min(row, open_row + 1));
    QCOMPARE(tree.visualItemRect(tree.item(0)).height(), 16);
  }

  // Sub-folders come in the order of the system's locale, case ignored: an
  // accented letter with its letter, or where the language puts it.
  void sub_folders_in_the_locale_s_order_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("order");
    // clang-format off
    QTest::newRow("French") << "fr_FR" << QStringList{"tri", "éphémère", "Zoo", "eau", "Été", "f"}
                            << QStringList{"eau", "éphémère", "Été", "f", "tri", "Zoo"};
    QTest::newRow("English") << "en_US" << QStringList{"zèbre", "Élan", "apple", "Banana"}
                             << QStringList{"apple", "Banana", "Élan", "zèbre"};
    QTest::newRow("German") << "de_DE" << QStringList{"Zucker", "Öl", "Birne", "ober", "Äpfel"}
                            << QStringList{"Äpfel", "Birne", "ober", "Öl", "Zucker"};
    QTest::newRow("Swedish, å ä ö after z") << "sv_SE" << QStringList{"ö", "Ärm", "zon", "åsna", "a"}
                                            << QStringList{"a", "zon", "åsna", "Ärm", "ö"};
    // clang-format on
  }

  void sub_folders_in_the_locale_s_order() {
    QFETCH(QString, locale);
    QFETCH(QStringList, names);
    QFETCH(QStringList, order);
    struct LocaleKept {
      QLocale locale;
      ~LocaleKept() { QLocale::setDefault(locale); }
    } kept{QLocale()};
    QLocale::setDefault(QLocale(locale));
    for (const QString& name : names) folder_->make_folder(name.toStdString());
    const ti::DirectoryListBox tree;
    QCOMPARE(captions(tree).mid(tree.selected_index() + 1), order);
  }

  // Opening a folder scrolls the tree only as far as needed to show it:
  // its parents stay in view above it as far as they fit, whatever the
  // tree showed before.
  void opening_keeps_the_parents_in_view_data() {
    QTest::addColumn<int>("depth");  // of the folder opened, below the temporary folder
    QTest::addColumn<int>("subfolders");
    // clang-format off
    QTest::newRow("shallow, few sub-folders") << 1 << 2;
    QTest::newRow("shallow, many sub-folders") << 1 << 30;
    QTest::newRow("deep, many sub-folders") << 12 << 30;
    QTest::newRow("deep, none") << 12 << 0;
    // clang-format on
  }

  void opening_keeps_the_parents_in_view() {
    QFETCH(int, depth);
    QFETCH(int, subfolders);
    std::string path = "d1";
    for (int i = 2; i <= depth; ++i) path += std::string(1, ti::kPathSeparator) + "d" + std::to_string(i);
    const std::string deepest = folder_->make_folder(path);
    for (int i = 0; i < subfolders; ++i)
      folder_->make_folder(path + ti::kPathSeparator + "s" + std::to_string(100 + i));
    // A tree as the window has it, scrolled to its end from the start.
    QWidget window;
    ti::DirectoryListBox tree(&window);
    tree.setGeometry(24, 48, 153, 113);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    tree.set_directory(folder_->file("d1"));
    tree.scrollToBottom();
    QCoreApplication::processEvents();

    tree.set_directory(deepest);
    QCoreApplication::processEvents();
    const int open_row = tree.selected_index();
    QCOMPARE(tree.item_folder(open_row), deepest);
    const QRect view = tree.viewport()->rect();
    const QRect open = tree.visualItemRect(tree.item(open_row));
    QVERIFY(open.top() >= view.top() && open.bottom() <= view.bottom());
    const int rows_in_view = view.height() / tree.item_height();
    const int top_row = tree.indexAt(QPoint(1, 1)).row();
    QCOMPARE(top_row, std::max(0, open_row - rows_in_view + 1));
  }

  void selected_folder_text_data() {
    QTest::addColumn<QString>("item");    // "" for the root item
    QTest::addColumn<QString>("folder");  // below the temporary folder; "/" appended for a root
    // clang-format off
    QTest::newRow("the root, with its separator") << "" << "/";
    QTest::newRow("the open folder") << "open" << "open";
    QTest::newRow("a sub-folder") << "sub" << "open/sub";
    // clang-format on
  }

  // With the temporary folder standing in for a drive, its first item is that
  // drive's root.
  void selected_folder_text() {
    QFETCH(QString, item);
    QFETCH(QString, folder);
    folder_->make_folder("open/sub");
    ti::DirectoryListBox tree;
    tree.set_drives({folder_->str()});
    tree.set_directory(folder_->file("open"));
    QCOMPARE(captions(tree), (QStringList{root_caption(folder_->str()), "open", "sub"}));
    tree.setCurrentRow(item.isEmpty() ? 0 : row_of(tree, item));
    const std::string expected =
        folder == "/" ? folder_->str() + ti::kPathSeparator : folder_->file(folder.toStdString());
    QCOMPARE(tree.selected_folder(), expected);
  }

  void the_machine_root_is_one_separator() {
    ti::DirectoryListBox tree;
#ifdef _WIN32
    tree.set_directory("C:\\");
    QCOMPARE(tree.drive(), std::string("C:\\"));
    QCOMPARE(tree.item(0)->text(), QStringLiteral("c:\\"));
    QCOMPARE(tree.selected_folder(), std::string("C:\\"));
    QCOMPARE(ti::current_folder(), std::string("C:\\"));
    const int windows = row_of(tree, QStringLiteral("windows"));
    QVERIFY(windows > 0);
    tree.setCurrentRow(windows);
    QCOMPARE(tree.selected_folder(), std::string("C:\\windows"));
    return;
#endif
    tree.set_directory("/");
    QCOMPARE(tree.drive(), std::string("/"));
    QCOMPARE(tree.item(0)->text(), QStringLiteral("/"));
    QCOMPARE(tree.selected_folder(), std::string("/"));
    QCOMPARE(ti::current_folder(), std::string("/"));
    const int tmp = row_of(tree, QStringLiteral("tmp"));
    QVERIFY(tmp > 0);
    tree.setCurrentRow(tmp);
    QCOMPARE(tree.selected_folder(), std::string("/tmp"));
  }

  // A current folder deleted before the program starts cannot be shown; the
  // trees start at the root instead of failing.
  void a_deleted_current_folder_starts_at_the_root() {
#ifdef _WIN32
    QSKIP("Windows deletes no folder that is a process's current folder");
#endif
    const std::string gone = folder_->make_folder("gone");
    ti::change_current_folder(gone);
    std::filesystem::remove(ti::fs_path(gone));
    const ti::DirectoryListBox tree;
    const ti::DriveComboBox selector;
    QCOMPARE(tree.directory(), std::string("/"));
    QCOMPARE(tree.selected_folder(), std::string("/"));
    QCOMPARE(selector.drive(), std::string("/"));
  }

  void nothing_selected_is_out_of_bounds() {
    ti::DirectoryListBox tree;
    tree.clearSelection();
    QCOMPARE(tree.selected_index(), -1);
    try {
      (void)tree.selected_folder();
      QFAIL("no error");
    } catch (const ti::Error& error) {
      QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("List index out of bounds (-1)"));
    }
  }

  void click_and_arrows_select_double_click_and_enter_open() {
    folder_->make_folder("one/deep");
    folder_->make_folder("two");
    ti::DirectoryListBox tree;
    tree.resize(300, 400);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    const std::string start = tree.directory();

    click(tree, row_of(tree, QStringLiteral("one")));
    QCOMPARE(tree.selected_folder(), folder_->file("one"));
    QTest::keyClick(&tree, Qt::Key_Down);
    QCOMPARE(tree.selected_folder(), folder_->file("two"));
    QTest::keyClick(&tree, Qt::Key_Up);
    QCOMPARE(tree.selected_folder(), folder_->file("one"));
    QCOMPARE(tree.directory(), start);
    QCOMPARE(ti::current_folder(), start);

    double_click(tree, row_of(tree, QStringLiteral("one")));
    QCOMPARE(tree.directory(), folder_->file("one"));
    QCOMPARE(ti::current_folder(), folder_->file("one"));
    QCOMPARE(tree.selected_folder(), folder_->file("one"));
    QCOMPARE(captions(tree).mid(row_of(tree, QStringLiteral("one"))), (QStringList{"one", "deep"}));

    // Enter opens the selected item, here the folder above.
    tree.setCurrentRow(tree.selected_index() - 1);
    QTest::keyClick(&tree, Qt::Key_Return);
    QCOMPARE(tree.directory(), folder_->str());
    QCOMPARE(ti::current_folder(), folder_->str());
    QCOMPARE(tree.selected_folder(), folder_->str());
  }

  void a_folder_that_cannot_be_opened_leaves_the_tree_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    // clang-format off
    QTest::newRow("vanished") << "vanished" << "I/O error 2.";
    QTest::newRow("a file in its place") << "file" << QString("I/O error %1.").arg(kNotAFolder);
    // clang-format on
  }

  void a_folder_that_cannot_be_opened_leaves_the_tree() {
    QFETCH(QString, how);
    QFETCH(QString, message);
    const std::string doomed = folder_->make_folder("doomed");
    ti::DirectoryListBox tree;
    tree.resize(300, 400);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    const int row = row_of(tree, QStringLiteral("doomed"));
    click(tree, row);
    std::filesystem::remove(ti::fs_path(doomed));
    if (how == QLatin1String("file")) ti::test::write_file(doomed, {});
    const QStringList before = captions(tree);
    const std::string start = tree.directory();

    ti::test::ModalScript script;
    script.then_box();
    double_click(tree, row);
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes.front().text, message);
    QCOMPARE(script.boxes.front().icon, QMessageBox::Critical);
    QCOMPARE(captions(tree), before);
    QCOMPARE(tree.directory(), start);
    QCOMPARE(tree.selected_index(), row);
    QCOMPARE(ti::current_folder(), start);
  }

  void set_directory_failure_is_an_io_error() {
    ti::test::write_file(folder_->file("file"), {});
    ti::DirectoryListBox tree;
    try {
      tree.set_directory(folder_->file("file/below"));
      QFAIL("no error");
    } catch (const ti::Error& error) {
      QCOMPARE(QString::fromUtf8(error.what()), QString("I/O error %1").arg(kThroughAFile));
    }
    QCOMPARE(tree.directory(), folder_->str());
  }

  // Two folders stand in for two drives, and a path through a file for a
  // drive without a medium.
  void drive_changes_data() {
    QTest::addColumn<QString>("source_open");  // opened in the source tree, below drive A
    QTest::addColumn<QString>("choice");       // chosen in the source selector: A, B or broken
    QTest::addColumn<QString>("opened");       // the source tree's folder afterwards, "" as before
    QTest::addColumn<QString>("selected");     // its selected folder afterwards
    QTest::addColumn<QString>("error");
    // clang-format off
    QTest::newRow("the same drive does nothing") << "A/deep" << "A" << "A/deep" << "A/deep" << "";
    QTest::newRow("another drive opens its root, selected") << "A/deep" << "B" << "B" << "B/" << "";
    QTest::newRow("a drive that cannot be opened") << "A/deep" << "broken" << "A/deep" << "A/deep" << QString("I/O error %1.").arg(kThroughAFile);
    // clang-format on
  }

  void drive_changes() {
    QFETCH(QString, source_open);
    QFETCH(QString, choice);
    QFETCH(QString, opened);
    QFETCH(QString, selected);
    QFETCH(QString, error);
    folder_->make_folder("A/deep");
    folder_->make_folder("B/other");
    ti::test::write_file(folder_->file("file"), {});
    const std::vector<std::string> drives = {folder_->file("A"), folder_->file("B"),
                                             folder_->file("file/broken")};
    const auto drive = [&](const QString& name) {
      return name == QLatin1String("broken") ? drives[2] : folder_->file(name.toStdString());
    };

    Ttraitement_Images window;

    const ti::test::WindowControls controls(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (ti::DriveComboBox* selector : {controls.cDrive, controls.Drivesav}) selector->set_drives(drives);
    for (ti::DirectoryListBox* tree : {controls.Directory, controls.Directorysav}) tree->set_drives(drives);
    controls.Directorysav->set_directory(folder_->file("B/other"));
    controls.Drivesav->set_drive(drives[1]);
    controls.Directory->set_directory(folder_->file(source_open.toStdString()));
    controls.cDrive->set_drive(drives[0]);
    const QStringList save_before = captions(*controls.Directorysav);

    ti::test::ModalScript script;
    if (!error.isEmpty()) script.then_box();
    choose(*controls.cDrive, drive(choice));
    QCOMPARE(script.boxes.size(), static_cast<std::size_t>(error.isEmpty() ? 0 : 1));
    if (!error.isEmpty()) QCOMPARE(script.boxes.front().text, error);
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(controls.Directory->directory(), folder_->file(opened.toStdString()));
    QCOMPARE(controls.Directory->selected_folder(), folder_->file(selected.toStdString()));
    // The selector shows the chosen drive even when its tree could not follow.
    QCOMPARE(controls.cDrive->drive(), drive(choice));
    // The save pair is untouched.
    QCOMPARE(captions(*controls.Directorysav), save_before);
    QCOMPARE(controls.Drivesav->drive(), drives[1]);
  }

  // The source tree has just opened a folder on drive A; the save tree is on
  // drive B. Choosing A in the save selector opens that same folder there.
  void the_save_tree_follows_the_current_folder_to_its_drive() {
    folder_->make_folder("A/deep/er");
    folder_->make_folder("B");
    const std::vector<std::string> drives = {folder_->file("A"), folder_->file("B")};
    Ttraitement_Images window;
    const ti::test::WindowControls controls(window);
    for (ti::DriveComboBox* selector : {controls.cDrive, controls.Drivesav}) selector->set_drives(drives);
    for (ti::DirectoryListBox* tree : {controls.Directory, controls.Directorysav}) tree->set_drives(drives);
    controls.Directorysav->set_directory(folder_->file("B"));
    controls.Drivesav->set_drive(drives[1]);
    controls.Directory->set_directory(folder_->file("A/deep/er"));

    ti::test::ModalScript script;
    choose(*controls.Drivesav, drives[0]);
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(controls.Directorysav->directory(), folder_->file("A/deep/er"));
    QCOMPARE(controls.Directorysav->selected_folder(), folder_->file("A/deep/er"));
    QCOMPARE(captions(*controls.Directorysav), (QStringList{root_caption(drives[0]), "deep", "er"}));
  }
};

TI_QTEST_MAIN(FolderTreeTest)
#include "folder_tree_test.moc"
