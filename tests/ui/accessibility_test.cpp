// The window as assistive technology sees it, through Qt's accessibility
// interfaces: roles, names and descriptions in French, the labels that name
// their controls, the progress bar's value during a job and the busy
// window, the trees' levels and focus, one insertion a scan, and Ctrl+O.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "core/files/paths.h"
#include "core/jobs/job.h"
#include "test_main.h"
#include "ui/auto_size_label.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/drives.h"
#include "ui/list_box.h"
#include "ui/progress_bar.h"
#include "ui/speed_button.h"
#include "ui/traitements_images.h"
#include "ui_test_support.h"

namespace {

using ti::test::wait_until;

// What a screen reader would have heard of, copied out of the events.
struct Heard {
  // The event's kind. With the object it forms the key that heard_of filters on.
  QAccessible::Event type;
  // Compared by address only and never dereferenced, so an entry may outlive the object it names.
  QObject* object;
  QVariant value;                     // a value change's new value
  QAccessible::State changed;         // a state change's states
  // Both ends are inclusive. They stay at -1 for an event that is not a table model change.
  int first_row = -1, last_row = -1;  // a change of a list's rows
  QAccessibleTableModelChangeEvent::ModelChangeType model_change{};
};

// The update handler is a plain function and can hold no state, so the list it fills is reached
// through this pointer. Null means that nothing is recorded, which is the case outside the span
// from the end of init() to the start of cleanup().
std::vector<Heard>* heard = nullptr;

// Qt calls this for each accessibility update once it is installed. The details are copied out
// because the event belongs to its sender and is not kept after the call.
void hear(QAccessibleEvent* event) {
  if (heard == nullptr) return;
  Heard h{event->type(), event->object(), {}, {}};
  // The casts here are unchecked, so each one must stay behind the test of the event's type that
  // makes it valid.
  if (event->type() == QAccessible::ValueChanged)
    h.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
  if (event->type() == QAccessible::StateChanged)
    h.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
  if (event->type() == QAccessible::TableModelChanged) {
    const auto* change = static_cast<QAccessibleTableModelChangeEvent*>(event);
    h.model_change = change->modelChangeType();
    h.first_row = change->firstRow();
    h.last_row = change->lastRow();
  }
  heard->push_back(h);
}

QAccessibleInterface* accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// Needs an object that has an accessible interface: the result of the query is used without a null
// test.
QString name_of(QObject* object) { return accessible(object)->text(QAccessible::Name); }

}  // namespace

// Each test gets a new folder, window and record of events from init(), and cleanup() takes them
// down again. The handler itself is installed once for the whole run, so between tests only the
// `heard` pointer decides whether events are kept.
class AccessibilityTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ti::test::TempDir> folder_;
  std::unique_ptr<Ttraitement_Images> window_;
  std::optional<ti::test::WindowControls> controls_;
  std::vector<Heard> heard_;

  // Returns copies in the order the events were heard, so a test can check a sequence, and the
  // result stays valid while heard_ goes on growing or is cleared.
  std::vector<Heard> heard_of(QObject* object, QAccessible::Event type) const {
    std::vector<Heard> found;
    for (const Heard& h : heard_)
      if (h.object == object && h.type == type) found.push_back(h);
    return found;
  }

 private slots:
  // As when a screen reader starts: the platform's accessibility turns on,
  // and every change is told.
  void initTestCase() {
    // Must come before any window is made: Qt drops accessibility updates while accessibility is
    // inactive, and the handler would then hear nothing.
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    QVERIFY(QAccessible::isActive());
    QAccessible::installUpdateHandler(hear);
  }
  void cleanupTestCase() {
    QAccessible::installUpdateHandler(nullptr);
    heard = nullptr;
  }

  void init() {
    folder_ = std::make_unique<ti::test::TempDir>();
    folder_->make_folder("open/sub");
    // The current folder is set before the window is built because the window opens its trees
    // there. The scan test depends on it: it writes its files into "open" and scans without
    // choosing a folder.
    ti::change_current_folder(folder_->file("open"));
    window_ = std::make_unique<Ttraitement_Images>();
    controls_.emplace(*window_);
    window_->show();
    // Active, not merely exposed: QApplication::focusWidget(), which the focus test compares, is
    // null while no window of the application is active.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // Building and showing the window tells events of its own. They are dropped here so that the
    // exact counts in the tests cover only what each test does.
    heard_.clear();
    heard = &heard_;
  }
  void cleanup() {
    // Recording stops first, since taking the window down can still send events. The window then
    // goes before the folder it was opened on.
    heard = nullptr;
    controls_.reset();
    window_.reset();
    folder_.reset();
  }

  // The first column doubles as the row's name and as the object name looked up in the window.
  // Names and descriptions are read as UTF-8 for their accents, and a row without a description
  // expects an empty one.
  void roles_names_and_descriptions_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    const auto row = [](const char* control, QAccessible::Role role, const char* name,
                        const char* description = "") {
      QTest::newRow(control) << QString::fromLatin1(control) << int(role) << QString::fromUtf8(name)
                             << QString::fromUtf8(description);
    };
    row("traitement_Images", QAccessible::Window, "traitement Images");
    row("liste", QAccessible::List, "Fichiers à traiter");
    row("Directory", QAccessible::List, "Dossier source",
        "Flèches pour choisir un dossier, Entrée pour l'ouvrir");
    row("Directorysav", QAccessible::List, "Dossier de sauvegarde",
        "Flèches pour choisir un dossier, Entrée pour l'ouvrir");
    row("cDrive", QAccessible::ComboBox, "Lecteur source");
    row("Drivesav", QAccessible::ComboBox, "Lecteur de sauvegarde");
    row("avancement", QAccessible::ProgressBar, "Avancement");
    row("SpeedButton2", QAccessible::Button, "Sélection d'un fichier Unique",
        "Ouvre le choix d'un fichier à ajouter à la liste ; raccourci Ctrl+O");
    row("Button3", QAccessible::Button, "Scan");
    // The two spaces after "Vider" are part of the expected name: the comparison is exact.
    row("init_liste_scan", QAccessible::CheckBox, "Vider  liste avant scan");
    row("ck_image1", QAccessible::CheckBox, "Image1", "Quadrant en haut à gauche");
    row("ck_image2", QAccessible::CheckBox, "image2", "Quadrant en haut à droite");
    row("ck_image3", QAccessible::CheckBox, "image3", "Quadrant en bas à gauche");
    row("ck_image4", QAccessible::CheckBox, "image4", "Quadrant en bas à droite");
  }

  void roles_names_and_descriptions() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, description);
    // findChild looks only below the window, so the window's own row has to be matched by its
    // object name first.
    QObject* object =
        control == window_->objectName() ? window_.get() : window_->findChild<QObject*>(control);
    QVERIFY(object != nullptr);
    QAccessibleInterface* face = accessible(object);
    QVERIFY(face != nullptr && face->isValid());
    QCOMPARE(int(face->role()), role);
    QCOMPARE(face->text(QAccessible::Name), name);
    QCOMPARE(face->text(QAccessible::Description), description);
  }

  // Every control that takes the focus says what it is for, not only what
  // it holds.
  void every_control_that_takes_the_focus_has_a_name() {
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
      // isVisibleTo leaves out controls hidden within the window, which no one can reach with the
      // keyboard.
      if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(window_.get())) continue;
      QAccessibleInterface* face = accessible(widget);
      const QString name = face->text(QAccessible::Name);
      QVERIFY2(!name.isEmpty(), qPrintable(widget->objectName()));
      // A combo box named after its current entry would pass the test above and still not say what
      // the choice is for, so its name must differ from its value.
      if (face->role() == QAccessible::ComboBox)
        QVERIFY2(name != face->text(QAccessible::Value), qPrintable(widget->objectName()));
    }
  }

  // The heading of the list and the status label stand for the controls
  // beside them; the bar is named by the label's present caption, and is
  // renamed when it changes.
  void labels_name_the_controls_beside_them_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("control");
    QTest::newRow("the list's heading") << QStringLiteral("Label1") << QStringLiteral("liste");
    QTest::newRow("the status label") << QStringLiteral("info") << QStringLiteral("avancement");
  }

  void labels_name_the_controls_beside_them() {
    QFETCH(QString, label);
    QFETCH(QString, control);
    auto* named = window_->findChild<QWidget*>(control);
    bool found = false;
    // A label may have other relations as well; one Labelled relation that leads to the expected
    // control is enough.
    for (const auto& [other, relation] : accessible(window_->findChild<QWidget*>(label))->relations())
      found |= relation == QAccessible::Labelled && other->object() == named;
    QVERIFY(found);
  }

  void the_bar_takes_the_status_label_s_caption() {
    controls_->info->set_caption(QStringLiteral("Enregistrement..."));
    QCOMPARE(name_of(controls_->avancement), QStringLiteral("Enregistrement..."));
    // Counted before the caption is put back, so exactly one event belongs to the one change made
    // so far.
    QCOMPARE(heard_of(controls_->avancement, QAccessible::NameChanged).size(), std::size_t{1});
    controls_->info->set_caption(QStringLiteral("Avancement"));
    QCOMPARE(name_of(controls_->avancement), QStringLiteral("Avancement"));
  }

  // During a job the bar tells its value, minimum and maximum and each of
  // its steps; the window is busy, and says so when it starts and ends.
  void the_bar_s_value_during_a_job() {
    // The job stops itself between its first and second step until the timer has looked at the
    // bar. That makes the reading repeatable: the position is held at 1 of 4 instead of being
    // caught in passing.
    QAccessibleValueInterface* value = accessible(controls_->avancement)->valueInterface();
    QVERIFY(value != nullptr);
    std::atomic<bool> seen{false};
    QVariant current, maximum, minimum;
    QString shown;
    bool busy = false;
    QTimer probe;
    connect(&probe, &QTimer::timeout, this, [&] {
      // Ticks that come before the job has made its first step are ignored; the first one that
      // finds position 1 takes all the readings and stops the timer.
      if (!window_->job_running() || controls_->avancement->position() != 1) return;
      probe.stop();
      current = value->currentValue();
      maximum = value->maximumValue();
      minimum = value->minimumValue();
      shown = accessible(controls_->avancement)->text(QAccessible::Value);
      busy = accessible(window_.get())->state().busy;
      // Set after the readings, since it is what lets the job go on to its second step.
      seen = true;
      ti::test::tell();
    });
    probe.start(1);
    window_->run_job([&](ti::JobView& window) {
      window.set_progress_max(4);
      window.step_progress();
      wait_until([&] { return seen.load(); });
      window.step_progress();
    });
    QVERIFY(seen);
    QCOMPARE(current, QVariant(1));
    QCOMPARE(maximum, QVariant(4));
    QCOMPARE(minimum, QVariant(0));
    // Position 1 between 0 and 4 is a quarter, hence 25.
    QCOMPARE(shown, QStringLiteral("25 %"));
    QVERIFY(busy);
    QVERIFY(!accessible(window_.get())->state().busy);

    std::vector<int> values;
    for (const Heard& h : heard_of(controls_->avancement, QAccessible::ValueChanged))
      values.push_back(h.value.toInt());
    // The 0 comes from setting the maximum, then one value for each of the two steps. No 0
    // follows, because this job ends without resetting the bar.
    QCOMPARE(values, (std::vector<int>{0, 1, 2}));
    const std::vector<Heard> states = heard_of(window_.get(), QAccessible::StateChanged);
    QCOMPARE(states.size(), std::size_t{2});
    // The event carries which states changed, not their new values, so busy is set both when the
    // job starts and when it ends.
    for (const Heard& h : states) QVERIFY(h.changed.busy);
  }

  // A tree's items say how deep each one lies, and which is the open folder.
  void tree_items_tell_their_level() {
    ti::DirectoryListBox tree;
    // The temporary folder stands in for a drive's root, which keeps the levels independent of
    // where it lies on the disk: the root is level 1, "open" level 2 and "sub" level 3.
    tree.set_drives({folder_->str()});
    tree.set_directory(folder_->file("open"));
    QAccessibleInterface* face = accessible(&tree);
    QCOMPARE(face->childCount(), 3);
    QStringList descriptions;
    for (int i = 0; i < face->childCount(); ++i)
      descriptions << face->child(i)->text(QAccessible::Description);
    QCOMPARE(descriptions, (QStringList{"niveau 1", "niveau 2, dossier ouvert", "niveau 3"}));
    QCOMPARE(face->child(2)->text(QAccessible::Name), QStringLiteral("sub"));
  }

  // Only the control that has the focus has a focused item; the others keep
  // their selection.
  void only_the_focused_list_has_a_focused_item_data() {
    QTest::addColumn<QString>("focused");
    QTest::newRow("the source tree") << QStringLiteral("Directory");
    QTest::newRow("the save tree") << QStringLiteral("Directorysav");
    QTest::newRow("the file list") << QStringLiteral("liste");
    // With the focus on a button, the expected number of focused items is 0 in all three lists.
    QTest::newRow("a button") << QStringLiteral("Button1");
  }

  void only_the_focused_list_has_a_focused_item() {
    QFETCH(QString, focused);
    // The file list starts empty, and the last check wants one selected item in each list, so it
    // is given lines and one of them is shown.
    controls_->liste->add_line("a");
    controls_->liste->add_line("b");
    controls_->liste->show_line(1);
    auto* widget = window_->findChild<QWidget*>(focused);
    // Each list holds the focus once before the one under test gets it. An item that still called
    // itself focused after its list lost the focus would therefore be counted below.
    for (QWidget* other :
         {static_cast<QWidget*>(controls_->Directory), static_cast<QWidget*>(controls_->Directorysav),
          static_cast<QWidget*>(controls_->liste)}) {
      other->setFocus();
      QCOMPARE(QApplication::focusWidget(), other);
    }
    widget->setFocus();
    QCOMPARE(QApplication::focusWidget(), widget);
    for (QWidget* list :
         {static_cast<QWidget*>(controls_->Directory), static_cast<QWidget*>(controls_->Directorysav),
          static_cast<QWidget*>(controls_->liste)}) {
      QAccessibleInterface* face = accessible(list);
      int focused_items = 0, selected_items = 0;
      for (int i = 0; i < face->childCount(); ++i) {
        focused_items += face->child(i)->state().focused ? 1 : 0;
        selected_items += face->child(i)->state().selected ? 1 : 0;
      }
      QCOMPARE(focused_items, list == widget ? 1 : 0);
      QCOMPARE(selected_items, 1);
    }
  }

  // A scan into a list that a screen reader has read is one insertion, and
  // the reader finds every entry where it is.
  void a_scan_is_one_insertion() {
    // These fill rows 0 to 49, so the five scanned files must land in rows 50 to 54.
    for (int i = 0; i < 50; ++i) controls_->liste->add_line("old " + std::to_string(i));
    QAccessibleInterface* face = accessible(controls_->liste);
    // Asking for every child makes its interface exist before the scan, as it would for a reader
    // that has gone through the list. The loop at the end then shows whether children already
    // handed out still match their rows.
    for (int i = 0; i < face->childCount(); ++i) QVERIFY(face->child(i) != nullptr);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"})
      ti::test::write_file(folder_->file(std::string("open/") + name), {});
    // Unchecked, so that the scan adds to the 50 lines instead of replacing them: 50 + 5 = 55.
    controls_->init_liste_scan->setChecked(false);
    // Drops the insertions told for the 50 lines above, which would otherwise be counted with the
    // scan's.
    heard_.clear();
    controls_->Button3->click();
    QCOMPARE(controls_->liste->count(), 55);
    const std::vector<Heard> changes = heard_of(controls_->liste, QAccessible::TableModelChanged);
    QCOMPARE(changes.size(), std::size_t{1});
    QCOMPARE(changes.front().model_change, QAccessibleTableModelChangeEvent::RowsInserted);
    QCOMPARE(changes.front().first_row, 50);
    QCOMPARE(changes.front().last_row, 54);
    QCOMPARE(face->childCount(), 55);
    for (int i = 0; i < face->childCount(); ++i)
      QCOMPARE(face->child(i)->text(QAccessible::Name), controls_->liste->item(i)->text());
  }

  // Ctrl+O opens the dialog of "Sélection d'un fichier Unique", wherever
  // the focus is, as the button does; the button says so.
  void ctrl_o_opens_the_file_dialog_data() {
    QTest::addColumn<QString>("focused");
    QTest::newRow("the file list") << QStringLiteral("liste");
    QTest::newRow("the source tree") << QStringLiteral("Directory");
    QTest::newRow("a job's button") << QStringLiteral("Button1");
    QTest::newRow("a quadrant box") << QStringLiteral("ck_image4");
  }

  void ctrl_o_opens_the_file_dialog() {
    QFETCH(QString, focused);
    auto* widget = window_->findChild<QWidget*>(focused);
    widget->setFocus();
    // Must exist before the key is pressed: the dialog is modal, and the step queued here is what
    // closes it.
    ti::test::ModalScript script;
    bool file_dialog = false;
    script.then([&](QWidget* modal) {
      file_dialog = qobject_cast<QFileDialog*>(modal) != nullptr;
      qobject_cast<QDialog*>(modal)->reject();
    });
    // Sent to the window, not to a widget, so that the key takes the usual path through Qt's
    // shortcuts, whichever control has the focus.
    QTest::keyClick(window_->windowHandle(), Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY(script.all_done());
    QVERIFY(file_dialog);
    QCOMPARE(script.unexpected, 0);
    // The button took no focus: the window's focus stays where it was.
    QCOMPARE(window_->focusWidget(), widget);
    QVERIFY(controls_->SpeedButton2->toolTip().contains(QStringLiteral("Ctrl+O")));
    QAccessibleActionInterface* actions = accessible(controls_->SpeedButton2)->actionInterface();
    QVERIFY(actions != nullptr);
    QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
             QStringList{QKeySequence(Qt::CTRL | Qt::Key_O).toString()});
  }

  // While a job runs, Ctrl+O opens nothing.
  void ctrl_o_during_a_job_opens_nothing() {
    // No step is queued, so any modal window that appears counts as unexpected.
    ti::test::ModalScript script;
    std::atomic<bool> pressed{false};
    // Runs once events are processed again, which is during run_job below. The job waits for
    // `pressed`, so it cannot end before the key has been sent.
    QTimer::singleShot(0, this, [&] {
      // The shortcut would open the dialog before the key's click returns.
      QTest::keyClick(window_->windowHandle(), Qt::Key_O, Qt::ControlModifier);
      pressed = true;
      ti::test::tell();
    });
    window_->run_job([&](ti::JobView&) { wait_until([&] { return pressed.load(); }); });
    QVERIFY(pressed);
    // Lets anything the key may have left queued open now, before the count is read.
    QCoreApplication::processEvents();
    QCOMPARE(script.unexpected, 0);
  }
};

// The class is declared in a source file, so the moc output has to be included after it for its
// slots to be found.
TI_QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
