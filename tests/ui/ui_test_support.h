#pragma once
// What the window tests share: a temporary folder that the tests may make
// the current folder, tile files, and a script that answers the modal boxes
// and dialogs the code under test opens.
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace ti::test {

// A fresh folder, removed afterwards; the process's current folder is put
// back as it was before the folder goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool is_valid() const { return dir_.isValid(); }
  // The folder, without a final separator, in the platform's form.
  std::string str() const;
  // folder + separator + name ("/" in name stands for the separator)
  std::string path(const std::string& name) const;
  // Makes folder + separator + name (and its parents); returns its path.
  std::string make_folder(const std::string& name) const;

 private:
  std::string previous_current_;
  QTemporaryDir dir_;
};

// A tile name whose code reads as column X, row Z.
std::string tile_name(int X, int Z, const std::string& extension = ".bmp");

// A 24-bit bottom-up BMP of one colour (0xRRGGBB).
std::vector<std::uint8_t> solid_bmp(int width, int height, std::uint32_t rgb);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_bytes(const std::string& path);
// Two bytes of a quadrant image: its pixel (x, y), y from the top.
std::uint16_t quadrant_image_pixel(const std::string& path, int x, int y);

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

// A control's caption: a group box's title, or its "text".
QString caption_of(const QWidget* control);
// The width a caption needs inside its control, and the width the control's
// style gives it there.
std::pair<int, int> caption_room(QWidget* control);

// Clicks "OK" of a message box, or closes any other modal dialog.
void close_modal(QWidget* modal);

}  // namespace ti::test
