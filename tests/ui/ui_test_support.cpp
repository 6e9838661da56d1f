/*
 * Finds a window's controls by objectName, imitates a drag and drop with hand-made events,
 * measures captions against their controls, and answers modal windows while the code that opened
 * them sits in a nested event loop. ModalScript polls on a repeating timer and passes a newly seen
 * modal window to the action at the front of its queue. close_modal ends the window for then_box,
 * for windows nobody expected and for those an action left open. tell and wait_until share one
 * mutex and one condition variable, through which one thread wakes another.
 */
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QMimeData>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QToolButton>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ui/auto_size_label.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/list_box.h"
#include "ui/open_dialog.h"
#include "ui/progress_bar.h"
#include "ui/speed_button.h"

namespace ti::test {

namespace {

// Matches on type as well as name and searches children at every depth. qFatal ends the program,
// so callers get a non-null pointer, still owned by the window.
template <typename Control>
Control* named(const QWidget& window, const char* name) {
  auto* found = window.findChild<Control*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("the window has no control %s of its kind", name);
  return found;
}

}  // namespace

WindowControls::WindowControls(const QWidget& window)
    : liste(named<ListBox>(window, "liste")),
      Button1(named<QPushButton>(window, "Button1")),
      renommer(named<QPushButton>(window, "renommer")),
      Trier(named<QPushButton>(window, "Trier")),
      GroupBox1(named<QGroupBox>(window, "GroupBox1")),
      SpeedButton2(named<SpeedButton>(window, "SpeedButton2")),
      Button3(named<QPushButton>(window, "Button3")),
      Button4(named<QPushButton>(window, "Button4")),
      Button6(named<QPushButton>(window, "Button6")),
      Directory(named<DirectoryListBox>(window, "Directory")),
      cDrive(named<DriveComboBox>(window, "cDrive")),
      Dialog_file(named<OpenDialog>(window, "Dialog_file")),
      GroupBox2(named<QGroupBox>(window, "GroupBox2")),
      Label1(named<AutoSizeLabel>(window, "Label1")),
      GroupBox3(named<QGroupBox>(window, "GroupBox3")),
      GroupBox4(named<QGroupBox>(window, "GroupBox4")),
      GroupBox5(named<QGroupBox>(window, "GroupBox5")),
      GroupBox6(named<QGroupBox>(window, "GroupBox6")),
      ck_image1(named<QCheckBox>(window, "ck_image1")),
      ck_image2(named<QCheckBox>(window, "ck_image2")),
      ck_image3(named<QCheckBox>(window, "ck_image3")),
      ck_image4(named<QCheckBox>(window, "ck_image4")),
      Directorysav(named<DirectoryListBox>(window, "Directorysav")),
      Drivesav(named<DriveComboBox>(window, "Drivesav")),
      init_liste_scan(named<QCheckBox>(window, "init_liste_scan")),
      avancement(named<ProgressBar>(window, "avancement")),
      info(named<AutoSizeLabel>(window, "info")) {}

// Works on its own copy and changes just the Inactive group, so the Active highlight stays
// available for comparison. Highlighted text takes the normal text colour, to stay readable once
// its background is the window's colour.
QPalette windows_palette(QPalette palette) {
  palette.setColor(QPalette::Inactive, QPalette::Highlight,
                   palette.color(QPalette::Inactive, QPalette::Window));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Inactive, QPalette::Text));
  return palette;
}

bool drop(ListBox& list, const QList<QUrl>& urls, const QString& text) {
  QMimeData data;
  // An empty list or text adds no format, so the list sees a drag that lacks it altogether.
  if (!urls.isEmpty()) data.setUrls(urls);
  if (!text.isEmpty()) data.setText(text);
  const QPoint at = list.viewport()->rect().center();
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list.viewport(), &enter);
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list.viewport(), &move);
  if (!move.isAccepted()) return false;
  QDropEvent dropped(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list.viewport(), &dropped);
  // Acceptance alone is not enough: the drag also offers move and link, and a list that chose
  // either gives false.
  return dropped.isAccepted() && dropped.dropAction() == Qt::CopyAction;
}

// A control with no "text" property yields an invalid QVariant, and so an empty caption.
QString caption_of(const QWidget* control) {
  if (const auto* box = qobject_cast<const QGroupBox*>(control)) return box->title();
  const QVariant text = control->property("text");
  return text.isValid() ? text.toString() : QString();
}

// The width a caption needs inside its control, and the width the control's
// style gives it there.
std::pair<int, int> caption_room(QWidget* control) {
  // The caption fits when the first number is not above the second.
  const QFontMetrics metrics(control->font());
  const int needed = metrics.horizontalAdvance(caption_of(control));
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return {needed, button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width()};
  }
  if (auto* check = qobject_cast<QCheckBox*>(control)) {
    QStyleOptionButton option;
    option.initFrom(check);
    option.text = check->text();
    return {needed, check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check).width()};
  }
  if (auto* tool = qobject_cast<QToolButton*>(control)) {
    // The margin counts on both sides: a button 25 wide with a margin of 3 leaves 19.
    const int margin = tool->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, tool);
    return {needed, tool->width() - 2 * margin};
  }
  if (auto* box = qobject_cast<QGroupBox*>(control)) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // QRect::right() is the last pixel inside, hence the 1: a label at x 9, 60 wide, has right()
    // 68 and needs 69. The label's indent is thus included, so the room is the whole box.
    return {label.right() + 1, box->width()};
  }
  return {needed, control->width()};
}

void close_modal(QWidget* modal) {
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
      return;
    }
  }
  // Also reached by a message box without an OK button. done() ends the dialog even where a close
  // event would be ignored.
  if (auto* dialog = qobject_cast<QDialog*>(modal))
    dialog->done(QDialog::Rejected);
  else
    modal->close();
}

namespace {
std::mutex told_mutex;
std::condition_variable told;
}  // namespace

// Make the change before calling this. The empty locked block matters: a waiter that found its
// condition false holds the mutex until it sleeps, so the notification cannot fall between its
// check and its sleep and be lost.
void tell() {
  { const std::lock_guard lock(told_mutex); }
  told.notify_all();
}

bool wait_until(const std::function<bool()>& done) {
  std::unique_lock lock(told_mutex);
  // The condition is tested before the first sleep and once more at the timeout. It runs with the
  // mutex held, so it must not call tell().
  return told.wait_for(lock, std::chrono::seconds(10), done);
}

ModalScript::ModalScript() {
  connect(&timer_, &QTimer::timeout, this, &ModalScript::poll);
  timer_.start(5);
}

void ModalScript::then(Action action) { actions_.push_back(std::move(action)); }

void ModalScript::then_box(std::function<void()> while_open) {
  then([this, while_open = std::move(while_open)](QWidget* modal) {
    SeenBox seen;
    seen.title = modal->windowTitle();
    seen.modal = modal->isModal();
    seen.frame = modal->frameGeometry();
    if (const auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen.text = box->text();
      seen.icon = box->icon();
      seen.buttons = box->standardButtons();
      seen.text_format = box->textFormat();
      for (const QAbstractButton* button : box->buttons()) seen.button_icons |= !button->icon().isNull();
    }
    // Recorded before the callback runs, so that it can already read this entry at the back of
    // `boxes`.
    boxes.push_back(seen);
    if (while_open) while_open();
    close_modal(modal);
  });
}

void ModalScript::poll() {
  QWidget* modal = QApplication::activeModalWidget();
  // A window stays visible for some ticks before its answer runs; without the last test each tick
  // would use up another action. As a QPointer, answered_ turns null when its window is destroyed,
  // so a new window at the same address still counts as new.
  if (modal == nullptr || !modal->isVisible() || modal == answered_) return;
  answered_ = modal;
  if (actions_.empty()) {
    ++unexpected;
    QTimer::singleShot(0, modal, [modal] { close_modal(modal); });
    return;
  }
  Action action = std::move(actions_.front());
  // Removed before it runs, so a modal window opened by this action meets the next one in the
  // queue.
  actions_.pop_front();
  QTimer::singleShot(0, modal, [this, modal, action = std::move(action)] {
    // The action may delete the window, which sets this pointer to null.
    const QPointer<QWidget> watched(modal);
    action(modal);
    // An action cut short by a failed check must not leave the test waiting.
    if (QWidget* still = watched.data(); still != nullptr && still->isVisible()) {
      ++left_open;
      close_modal(watched);
    }
  });
}

}  // namespace ti::test
