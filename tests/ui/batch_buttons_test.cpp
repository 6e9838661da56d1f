// One real run of each batch button on the window's own state: the files
// written into the highlighted save folder, the status label and the
// progress bar during and after the run, and the closing message.
#include <QCheckBox>
#include <QEvent>
#include <QPushButton>
#include <QtTest>

#include <QProcess>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "core/files/paths.h"
#include "core/jobs/interrupt.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/sort.h"
#include "core/messages.h"
#include "reference/bitmap.h"
#include "test_main.h"
#include "ui/auto_size_label.h"
#include "ui/directory_list_box.h"
#include "ui/drives.h"
#include "ui/error_box.h"
#include "ui/list_box.h"
#include "ui/progress_bar.h"
#include "ui/traitements_images.h"
#include "ui_test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using Progress = std::pair<int, int>;  // maximum, position

bool exists(const std::string& path) { return std::filesystem::exists(ti::fs_path(path)); }

// Every state the bar went through, and what the label showed each time it
// was painted, the same twice in a row counted once. The bar is painted
// whenever a state changes its picture: what it shows when painted is
// checked against its state.
class PaintLog : public QObject {
 public:
  PaintLog(ti::ProgressBar& watched_bar, ti::AutoSizeLabel& watched_label, std::string watched_file)
      : bar_(watched_bar), label_(watched_label), watched_file_(std::move(watched_file)) {
    bar_.installEventFilter(this);
    label_.installEventFilter(this);
    connect(&bar_, &ti::ProgressBar::changed, this, [this] {
      const Progress now{bar_.maximum(), bar_.position()};
      if (states.empty() || states.back() != now) states.push_back(now);
      blocks.push_back(bar_.blocks_shown());
    });
  }
  ~PaintLog() override {
    bar_.removeEventFilter(this);
    label_.removeEventFilter(this);
  }

  std::vector<Progress> states;
  // How many blocks each state shows, and each picture painted.
  std::vector<int> blocks, painted_blocks;
  // The label's text, and whether the watched file existed then.
  std::vector<std::pair<QString, bool>> label;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      if (watched == &bar_) {
        painted_blocks.push_back(bar_.blocks_shown());
      } else if (watched == &label_) {
        const std::pair<QString, bool> now{label_.text(), exists(watched_file_)};
        if (label.empty() || label.back() != now) label.push_back(now);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  ti::ProgressBar& bar_;
  ti::AutoSizeLabel& label_;
  std::string watched_file_;
};

int row_of(const ti::DirectoryListBox& tree, const QString& text) {
  for (int i = 0; i < tree.count(); ++i)
    if (tree.item(i)->text() == text) return i;
  return -1;
}

// The same pixels, row by row, in both files.
bool same_picture(const std::string& a, const std::string& b) {
  ti::Bitmap first, second;
  ti::load_bitmap(a, first);
  ti::load_bitmap(b, second);
  if (first.width() != second.width() || first.height() != second.height() ||
      first.bit_count() != second.bit_count())
    return false;
  const std::size_t row = static_cast<std::size_t>(first.width()) * first.bit_count() / 8;
  for (std::int32_t y = 0; y < first.height(); ++y)
    if (!std::equal(first.row_from_bottom(y), first.row_from_bottom(y) + row, second.row_from_bottom(y)))
      return false;
  return true;
}

const std::string kTopRight = "12A18C215t.bmp";  // X 37, Z 45: quadrant 2

// Every file and folder below `root`, with the bytes of each file.
std::map<std::string, std::string> tree_of(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(ti::fs_path(root))) {
    std::string bytes;
    if (e.is_regular_file()) {
      const ti::test::Bytes file = ti::test::read_file(ti::utf8_path(e.path()));
      bytes.assign(file.begin(), file.end());
    }
    tree[ti::utf8_path(std::filesystem::relative(e.path(), ti::fs_path(root)))] = bytes;
  }
  return tree;
}

// The message a job ends with, run on `request` away from the window.
QString job_message(const QString& command, const ti::JobRequest& request) {
  ti::test::RecordingView shown;
  try {
    if (command == "mosaic")
      ti::run_mosaic(request, shown);
    else
      ti::run_sort({request, command == "sort" ? ti::TargetName::Bare : ti::TargetName::WithPosition}, shown);
  } catch (const ti::Error& error) {
    return QString::fromStdString(error.message());
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
  return {};
}

}  // namespace

class BatchButtonsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ti::test::TempDir> folder_;
  std::unique_ptr<Ttraitement_Images> window_;
  std::optional<ti::test::WindowControls> controls_;
  std::string tiles_, results_;

  std::string add_tile(const std::string& name, std::uint32_t rgb) {
    const std::string path = tiles_ + ti::kPathSeparator + name;
    ti::test::write_file(path, ti::test::solid_tile(8, 8, rgb));
    return path;
  }

  // The folder holds "tiles" and "results"; the window opens there, the
  // tiles are scanned, and "results" is highlighted but not opened.
  void prepare(bool with_broken_entry = false) {
    tiles_ = folder_->make_folder("tiles");
    results_ = folder_->make_folder("results");
    add_tile(kTopRight, 0xFF0000);
    add_tile(ti::test::tile_name(40, 60), 0x0000FF);  // quadrant 2 as well
    add_tile(ti::test::tile_name(3, 50), 0x00FF00);   // quadrant 1
    ti::change_current_folder(folder_->str());
    window_ = std::make_unique<Ttraitement_Images>();
    controls_.emplace(*window_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    controls_->Directory->setCurrentRow(row_of(*controls_->Directory, QStringLiteral("tiles")));
    controls_->Button3->click();
    QCOMPARE(controls_->liste->count(), 3);
    if (with_broken_entry) controls_->liste->add_line(tiles_ + "/zz.bmp");
    controls_->Directorysav->setCurrentRow(row_of(*controls_->Directorysav, QStringLiteral("results")));
    QCOMPARE(controls_->Directorysav->directory(), folder_->str());
    controls_->ck_image2->setChecked(true);
    QCoreApplication::processEvents();
  }

 private slots:
  void init() { folder_ = std::make_unique<ti::test::TempDir>(); }
  void cleanup() {
    controls_.reset();
    window_.reset();
    folder_.reset();
    ti::clear_interrupt();
  }

  void traitement_images() {
    prepare();
    const std::string image = results_ + "/image2.bmp";
    PaintLog log(*controls_->avancement, *controls_->info, image);
    ti::test::ModalScript script;
    Progress bar_at_message;
    QString status_at_message;
    bool written_at_message = false;
    script.then_box([&] {
      bar_at_message = {controls_->avancement->maximum(), controls_->avancement->position()};
      status_at_message = controls_->info->text();
      written_at_message = exists(image);
    });
    controls_->Button1->click();

    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes.front().text, QStringLiteral("Traitement Terminé"));
    QCOMPARE(script.boxes.front().icon, QMessageBox::NoIcon);
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(bar_at_message, Progress(1, 1));
    QCOMPARE(status_at_message, QStringLiteral("Enregistrement..."));
    QVERIFY(written_at_message);
    // One step an entry, then one for the image written.
    QCOMPARE(log.states,
             (std::vector<Progress>{{3, 0}, {3, 1}, {3, 2}, {3, 3}, {0, 0}, {1, 0}, {1, 1}, {0, 0}}));
    // Each new picture was on screen before the job went on.
    QCOMPARE(log.painted_blocks, (std::vector<int>{15, 29, 44, 0, 44, 0}));
    // "Enregistrement..." was on screen before the image was written.
    QVERIFY(!log.label.empty());
    QCOMPARE(log.label.front(), (std::pair<QString, bool>{QStringLiteral("Enregistrement..."), false}));
    QCOMPARE(controls_->info->text(), QStringLiteral("Avancement"));
    QCOMPARE(controls_->avancement->maximum(), 0);

    QCOMPARE(std::filesystem::file_size(ti::fs_path(image)), std::uintmax_t{118456898});
    QVERIFY(!exists(results_ + "/image1.bmp"));
    QVERIFY(!exists(folder_->file("image2.bmp")));
    const ti::Placement red = ti::place_tile(2, 37, 45);
    const ti::Placement blue = ti::place_tile(2, 40, 60);
    QCOMPARE(ti::test::quadrant_image_pixel(image, int(red.x), int(red.y)), std::uint16_t{0xF800});
    QCOMPARE(ti::test::quadrant_image_pixel(image, int(blue.x) + 7, int(blue.y) + 7), std::uint16_t{0x001F});
    QCOMPARE(ti::test::quadrant_image_pixel(image, int(red.x) + 8, int(red.y)), std::uint16_t{0xFFFF});
    // The run changed nothing of the window's state.
    QCOMPARE(controls_->liste->count(), 3);
    QCOMPARE(controls_->Directorysav->selected_folder(), results_);
    QVERIFY(controls_->ck_image2->isChecked());
  }

  void sorting_buttons_data() {
    QTest::addColumn<bool>("with_position");
    QTest::addColumn<QStringList>("written");  // below results/image2
    QTest::newRow("trier les fichiers") << false
                                        << QStringList{QString::fromStdString(kTopRight),
                                                       QString::fromStdString(ti::test::tile_name(40, 60))};
    QTest::newRow("renommer fichier")
        << true
        << QStringList{QStringLiteral("37_45_") + QString::fromStdString(kTopRight),
                       QStringLiteral("40_60_") + QString::fromStdString(ti::test::tile_name(40, 60))};
  }

  void sorting_buttons() {
    QFETCH(bool, with_position);
    QFETCH(QStringList, written);
    prepare();
    PaintLog log(*controls_->avancement, *controls_->info, std::string());
    ti::test::ModalScript script;
    script.then_box();
    (with_position ? controls_->renommer : controls_->Trier)->click();

    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes.front().text, QStringLiteral("Traitement Terminé"));
    QCOMPARE(log.states, (std::vector<Progress>{{3, 0}, {3, 1}, {3, 2}, {3, 3}, {0, 0}}));
    QCOMPARE(controls_->info->text(), QStringLiteral("Avancement"));
    QStringList found;
    for (const auto& entry : std::filesystem::directory_iterator(ti::fs_path(results_ + "/image2")))
      found << QString::fromStdString(ti::utf8_path(entry.path().filename()));
    found.sort();
    written.sort();
    QCOMPARE(found, written);
    QVERIFY(!exists(results_ + "/image1"));
    for (const QString& name : written) {
      const std::string bare = name.toStdString().substr(with_position ? 6 : 0);
      QVERIFY(same_picture(tiles_ + "/" + bare, results_ + "/image2/" + name.toStdString()));
    }
  }

  // A run that fails keeps its partial bar; the next run sets only the
  // maximum and steps on from there.
  void a_failed_run_leaves_the_bar_for_the_next() {
    prepare(/*with_broken_entry=*/true);
    ti::test::ModalScript script;
    script.then_box();
    controls_->Trier->click();
    QCOMPARE(script.boxes.size(), std::size_t{1});
#ifdef _WIN32
    // The system's own text, whatever its language.
    const QString missing = QString::fromStdString(ti::windows_reason(2));  // ERROR_FILE_NOT_FOUND
#else
    const QString missing = QStringLiteral("No such file or directory");
#endif
    QString expected = QStringLiteral("Cannot open file \"") + QString::fromStdString(tiles_) +
                       QStringLiteral("/zz.bmp\". ") + missing;
    if (expected.back() > QLatin1Char('.')) expected += QLatin1Char('.');
    QCOMPARE(script.boxes.front().text, expected);
    QCOMPARE(script.boxes.front().icon, QMessageBox::Critical);
    QCOMPARE(controls_->avancement->maximum(), 4);
    QCOMPARE(controls_->avancement->position(), 3);
    QCOMPARE(controls_->info->text(), QStringLiteral("Avancement"));
    QVERIFY(exists(results_ + "/image2/" + kTopRight));

    // Without the broken entry: maximum 3, the position kept at 3, and the
    // first step goes past the maximum and starts the bar over.
    controls_->liste->setCurrentRow(3);
    controls_->Button4->click();
    PaintLog log(*controls_->avancement, *controls_->info, std::string());
    script.then_box();
    controls_->Trier->click();
    QCOMPARE(script.boxes.size(), std::size_t{2});
    QCOMPARE(script.boxes.back().text, QStringLiteral("Traitement Terminé"));
    QCOMPARE(log.states, (std::vector<Progress>{{3, 3}, {3, 0}, {3, 1}, {3, 2}, {0, 0}}));
  }

  // A job that ends on an entry's failure leaves that entry selected and in
  // view once its box is closed, however far down the list, and the list
  // with the focus; the box shows the job's own message.
  void a_failure_selects_its_entry_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("failing");  // its position among 40 entries, 28 in view
    QTest::addColumn<QString>("how");
    QTest::newRow("Traitement images, far down, missing") << QStringLiteral("mosaic") << 35 << "missing";
    QTest::newRow("trier les fichiers, a name that does not read") << QStringLiteral("sort") << 30 << "name";
    QTest::newRow("renommer fichier, the first, not a bitmap")
        << QStringLiteral("rename") << 0 << "not a bitmap";
    QTest::newRow("trier les fichiers, the last, missing") << QStringLiteral("sort") << 39 << "missing";
    // A name no file can have: a tile's name, a NUL, another tile's name.
    QTest::newRow("Traitement images, a NUL in the name") << QStringLiteral("mosaic") << 12 << "nul";
    QTest::newRow("trier les fichiers, a NUL in the name") << QStringLiteral("sort") << 12 << "nul";
    QTest::newRow("renommer fichier, a NUL in the name") << QStringLiteral("rename") << 12 << "nul";
  }

  void a_failure_selects_its_entry() {
    QFETCH(QString, command);
    QFETCH(int, failing);
    QFETCH(QString, how);
    prepare();
    ti::ListBox& list = *controls_->liste;
    list.clear();
    for (int i = 0; i < 40; ++i) {
      if (i == failing) {
        std::string broken = tiles_ + ti::kPathSeparator;
        if (how == "missing") {
          broken += "3B9ACA00t.bmp";
        } else if (how == "name") {
          broken += "hello.bmp";
          ti::test::write_file(broken, ti::test::solid_tile(8, 8, 0x808080));
        } else if (how == "nul") {
          broken += ti::test::tile_name(33, 33);
          ti::test::write_file(broken, ti::test::solid_tile(8, 8, 0x808080));
          broken += std::string(1, '\0') + ti::test::tile_name(34, 34);
        } else {
          broken += ti::test::tile_name(1, 1);
          ti::test::write_file(broken, {'n', 'o', 't', ' ', 'a', ' ', 'B', 'M', 'P'});
        }
        list.add_line(broken);
      } else {
        list.add_line(add_tile(ti::test::tile_name(32 + i % 32, 32 + i / 32), 0x00FF00));
      }
    }
    QCoreApplication::processEvents();
    const bool out_of_view = !list.viewport()->rect().contains(list.visualItemRect(list.item(failing)));
    QCOMPARE(out_of_view, failing >= 30);
    ti::JobRequest elsewhere = window_->job_request();
    elsewhere.save_folder = folder_->make_folder("elsewhere");
    const QString message = job_message(command, elsewhere);
    QVERIFY(!message.isEmpty());
    if (how == "nul") QVERIFY(message.endsWith(QString::fromStdString(ti::invalid_name_reason())));

    ti::test::ModalScript script;
    int selected_while_open = -2;
    script.then_box([&] { selected_while_open = list.item_index(); });
    (command == "mosaic" ? controls_->Button1
     : command == "sort" ? controls_->Trier
                         : controls_->renommer)
        ->click();
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes.front().text, ti::error_box_text(message));
    QCOMPARE(selected_while_open, -1);
    QCOMPARE(list.item_index(), failing);
    // The list has the focus, so that the entry shows in the active colours.
    QCOMPARE(window_->focusWidget(), static_cast<QWidget*>(&list));
    QCOMPARE(list.count(), 40);
    QCoreApplication::processEvents();
    QVERIFY(list.viewport()->rect().contains(list.visualItemRect(list.item(failing))));
  }

  // A failure before the first entry, or while an image is written, names
  // no entry: nothing is selected.
  void a_failure_off_the_list_selects_nothing_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("how");
    QTest::newRow("Traitement images, no save folder") << QStringLiteral("mosaic") << "no save folder";
    QTest::newRow("trier les fichiers, no save folder") << QStringLiteral("sort") << "no save folder";
    QTest::newRow("Traitement images, an image that cannot be written")
        << QStringLiteral("mosaic") << "image";
  }

  void a_failure_off_the_list_selects_nothing() {
    QFETCH(QString, command);
    QFETCH(QString, how);
    prepare();
    if (how == "image")
      folder_->make_folder("results/image2.bmp");
    else
      controls_->Directorysav->clearSelection();
    ti::test::ModalScript script;
    script.then_box();
    (command == "mosaic" ? controls_->Button1 : controls_->Trier)->click();
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes.front().icon, QMessageBox::Critical);
    QCOMPARE(controls_->liste->item_index(), -1);
  }

  // traitement-images-batch, given the same list, writes what each button writes.
  void the_command_writes_what_the_button_writes_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("Traitement images") << QStringLiteral("mosaic");
    QTest::newRow("trier les fichiers") << QStringLiteral("sort");
    QTest::newRow("renommer fichier") << QStringLiteral("rename");
  }

  void the_command_writes_what_the_button_writes() {
    QFETCH(QString, command);
    prepare();
    ti::test::ModalScript script;
    script.then_box();
    QPushButton* button = command == "mosaic" ? controls_->Button1
                          : command == "sort" ? controls_->Trier
                                              : controls_->renommer;
    button->click();
    QCOMPARE(script.boxes.size(), std::size_t{1});

    const std::string by_command = folder_->make_folder("by-command");
    QProcess batch;
    batch.start(
        QStringLiteral(TI_BATCH_EXE),
        {command, QStringLiteral("--save"), QString::fromStdString(by_command), QStringLiteral("--quadrants"),
         QStringLiteral("2"), QStringLiteral("--scan"), QString::fromStdString(tiles_)});
    QVERIFY(batch.waitForFinished(120000));
    QCOMPARE(batch.exitCode(), 0);
#ifdef _WIN32
    // Through a pipe, in the code page of the console (the OEM one without).
    const QByteArray said = batch.readAllStandardOutput();
    UINT page = GetConsoleOutputCP();
    if (page == 0) page = GetOEMCP();
    std::wstring wide(static_cast<std::size_t>(said.size()), L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
        page, 0, said.data(), static_cast<int>(said.size()), wide.data(), static_cast<int>(wide.size()))));
    QCOMPARE(QString::fromStdWString(wide), QStringLiteral("Traitement Terminé\r\n"));
#else
    QCOMPARE(batch.readAllStandardOutput(), QByteArray("Traitement Terminé\n"));
#endif
    const auto written = tree_of(results_);
    QVERIFY(!written.empty());
    QVERIFY(written == tree_of(by_command));
  }

  // Enter on the focused "Traitement images", pressed as a person does,
  // starts the job.
  void enter_on_the_focused_button_starts_the_job() {
    prepare();
    controls_->Button1->setFocus();
    ti::test::ModalScript script;
    script.then_box();
    QTest::keyClick(window_->windowHandle(), Qt::Key_Return);
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes.front().text, QStringLiteral("Traitement Terminé"));
    QCOMPARE(std::filesystem::file_size(ti::fs_path(results_ + "/image2.bmp")), std::uintmax_t{118456898});
  }

  // A job asked to stop leaves no error box; the window closes once the job
  // has stopped.
  void a_job_asked_to_stop_closes_the_window_without_an_error() {
    prepare();
    const auto stop_at_first_step = connect(controls_->avancement, &ti::ProgressBar::changed, this, [this] {
      if (controls_->avancement->position() == 1) ti::request_interrupt(SIGTERM);
    });
    ti::test::ModalScript script;
    script.then_box();  // should the job reach its end first
    controls_->Trier->click();
    disconnect(stop_at_first_step);
    QVERIFY(!window_->isVisible());
    for (const ti::test::SeenBox& box : script.boxes) {
      QCOMPARE(box.icon, QMessageBox::NoIcon);
      QCOMPARE(box.text, QStringLiteral("Traitement Terminé"));
    }
    QCOMPARE(script.unexpected, 0);
  }

  void the_save_folder_follows_the_highlighted_entry() {
    prepare();
    // Highlight the open folder itself this time.
    controls_->Directorysav->setCurrentRow(row_of(*controls_->Directorysav, QStringLiteral("results")) - 1);
    QCOMPARE(controls_->Directorysav->selected_folder(), folder_->str());
    ti::test::ModalScript script;
    script.then_box();
    controls_->Trier->click();
    QVERIFY(exists(folder_->file("image2/" + kTopRight)));
    QVERIFY(!exists(results_ + "/image2"));
  }

  // With no folder selected in the save tree, each job stops where it takes
  // the save folder, with the tree's error: after its first caption, before
  // anything is made or written.
  void a_save_tree_with_no_selection_stops_the_job_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("Traitement images") << QStringLiteral("mosaic");
    QTest::newRow("trier les fichiers") << QStringLiteral("sort");
    QTest::newRow("renommer fichier") << QStringLiteral("rename");
  }

  void a_save_tree_with_no_selection_stops_the_job() {
    QFETCH(QString, command);
    prepare();
    controls_->Directorysav->clearSelection();
    controls_->info->set_caption(QStringLiteral("Enregistrement..."));  // as a failed mosaic leaves it
    const Progress bar_before{controls_->avancement->maximum(), controls_->avancement->position()};
    const auto before = tree_of(folder_->str());
    ti::test::ModalScript script;
    script.then_box();
    (command == "mosaic" ? controls_->Button1
     : command == "sort" ? controls_->Trier
                         : controls_->renommer)
        ->click();
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes.front().text, QStringLiteral("List index out of bounds (-1)"));
    QCOMPARE(script.boxes.front().icon, QMessageBox::Critical);
    QCOMPARE(controls_->info->text(), QStringLiteral("Avancement"));
    QCOMPARE(Progress(controls_->avancement->maximum(), controls_->avancement->position()), bar_before);
    QVERIFY(tree_of(folder_->str()) == before);
  }
};

TI_QTEST_MAIN(BatchButtonsTest)
#include "batch_buttons_test.moc"
