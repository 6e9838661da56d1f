#pragma once
// What the window tests add, Qt-only, to what every test shares
// (support/test_support.h): the main window's controls found by name, and a
// script that answers the modal boxes and dialogs the code under test opens.
#include <QMessageBox>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "support/test_support.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QWidget;

namespace ti {
class AutoSizeLabel;
class DirectoryListBox;
class DriveComboBox;
class ListBox;
class OpenDialog;
class ProgressBar;
class SpeedButton;
}  // namespace ti

namespace ti::test {

// The main window's controls, each found by its objectName, as the window's
// layout names them; a control that is missing, or not of its kind, ends
// the test program at once.
struct WindowControls {
  explicit WindowControls(const QWidget& window);

  ListBox* liste;
  QPushButton* Button1;
  QPushButton* renommer;
  QPushButton* Trier;
  QGroupBox* GroupBox1;
  SpeedButton* SpeedButton2;
  QPushButton* Button3;
  QPushButton* Button4;
  QPushButton* Button6;
  DirectoryListBox* Directory;
  DriveComboBox* cDrive;
  OpenDialog* Dialog_file;
  QGroupBox* GroupBox2;
  AutoSizeLabel* Label1;
  QGroupBox* GroupBox3;
  QGroupBox* GroupBox4;
  QGroupBox* GroupBox5;
  QGroupBox* GroupBox6;
  QCheckBox* ck_image1;
  QCheckBox* ck_image2;
  QCheckBox* ck_image3;
  QCheckBox* ck_image4;
  DirectoryListBox* Directorysav;
  DriveComboBox* Drivesav;
  QCheckBox* init_liste_scan;
  ProgressBar* avancement;
  AutoSizeLabel* info;
};

// What a message box showed while it was open.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  Qt::TextFormat text_format = Qt::AutoText;
  bool modal = false;
  QRect frame;
  // Whether any of its buttons carries an icon.
  bool button_icons = false;
};

// Answers the modal windows that open, one queued action each, from a timer
// that also fires inside their own nested event loops. The actions run from
// a second, one-off timer, so that an action that opens another modal box
// (whose event loop then blocks it) does not stop the answering.
class ModalScript : public QObject {
 public:
  using Action = std::function<void(QWidget* modal)>;

  ModalScript();

  // The next modal window gets `action`.
  void then(Action action);
  // The next modal window is a message box: it is recorded in `boxes`,
  // `while_open` runs, and its "OK" is clicked.
  void then_box(std::function<void()> while_open = {});

  std::vector<SeenBox> boxes;
  // Modal windows that came with no action queued; each was closed.
  int unexpected = 0;
  // Modal windows that their action left open; each was closed.
  int left_open = 0;
  bool all_done() const { return actions_.empty(); }

 private:
  void poll();

  QTimer timer_;
  std::deque<Action> actions_;
  QPointer<QWidget> answered_;
};

// `palette` as Windows gives it to an application: the highlight of an
// inactive window in the window's own colour.
QPalette windows_palette(QPalette palette);

// Drags `urls` (and `text`, when given) over the list and drops them, as the
// window system does, through the events its viewport gets; false when the
// list refused them or would not copy them.
bool drop(ListBox& list, const QList<QUrl>& urls, const QString& text = {});

// A control's caption: a group box's title, or its "text".
QString caption_of(const QWidget* control);
// The width a caption needs inside its control, and the width the control's
// style gives it there.
std::pair<int, int> caption_room(QWidget* control);

// Clicks "OK" of a message box, or closes any other modal dialog.
void close_modal(QWidget* modal);

// What the window's thread makes true for a job's thread, which waits for
// it: after each change, tell() wakes the waiting job at once.
void tell();
// Waits, on a job's thread, until `done` holds, for 10 s at most; false
// when it never did. `done` is looked at again at each tell().
bool wait_until(const std::function<bool()>& done);

}  // namespace ti::test
