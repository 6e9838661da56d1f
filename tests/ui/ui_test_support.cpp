#include "ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/paths.h"
#include "ui/drives.h"

namespace ti::test {

TempFolder::TempFolder()
    : previous_current_(current_folder()), dir_(QDir::tempPath() + QStringLiteral("/ti-ui-XXXXXX")) {}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::current_path(fs_path(previous_current_), ec);
}

std::string TempFolder::str() const { return QDir::toNativeSeparators(dir_.path()).toStdString(); }

std::string TempFolder::path(const std::string& name) const {
  std::string relative = name;
#ifdef _WIN32
  // "a/b" names the same folder as on Linux, written as Windows writes paths.
  std::replace(relative.begin(), relative.end(), '/', kPathSeparator);
#endif
  return str() + kPathSeparator + relative;
}

std::string TempFolder::make_folder(const std::string& name) const {
  const std::string folder = path(name);
  std::filesystem::create_directories(fs_path(folder));
  return folder;
}

std::string tile_name(int X, int Z, const std::string& extension) {
  // The decimal form of the code is six ignored digits, then the tile index.
  const long long code = std::stoll("100000" + std::to_string(Z * 64 + X));
  return QString::number(code, 16).toUpper().toStdString() + "t" + extension;
}

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

}  // namespace

std::vector<std::uint8_t> solid_bmp(int width, int height, std::uint32_t rgb) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
  const std::uint32_t pixels = stride * static_cast<std::uint32_t>(height);
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  put32(out, 54 + pixels);  // file size
  put32(out, 0);            // reserved
  put32(out, 54);           // pixel data offset
  put32(out, 40);           // header size
  put32(out, static_cast<std::uint32_t>(width));
  put32(out, static_cast<std::uint32_t>(height));  // positive: bottom row first
  put16(out, 1);                                   // planes
  put16(out, 24);                                  // bits a pixel
  put32(out, 0);                                   // no compression
  put32(out, pixels);
  put32(out, 2835);  // 72 dots per inch
  put32(out, 2835);
  put32(out, 0);  // colours used
  put32(out, 0);  // colours important
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<std::uint8_t>(rgb));
      out.push_back(static_cast<std::uint8_t>(rgb >> 8));
      out.push_back(static_cast<std::uint8_t>(rgb >> 16));
    }
    for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < stride; ++pad)
      out.push_back(0);
  }
  return out;
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(fs_path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(fs_path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint16_t quadrant_image_pixel(const std::string& path, int x, int y) {
  constexpr long long kHeader = 66, kSide = 7696, kStride = kSide * 2;
  std::ifstream in(fs_path(path), std::ios::binary);
  in.seekg(kHeader + (kSide - 1 - y) * kStride + x * 2LL);
  unsigned char two[2] = {0, 0};
  in.read(reinterpret_cast<char*>(two), 2);
  if (!in) throw std::runtime_error("cannot read a pixel of " + path);
  return static_cast<std::uint16_t>(two[0] | two[1] << 8);
}

QString caption_of(const QWidget* control) {
  if (const auto* box = qobject_cast<const QGroupBox*>(control)) return box->title();
  const QVariant text = control->property("text");
  return text.isValid() ? text.toString() : QString();
}

// The width a caption needs inside its control, and the width the control's
// style gives it there.
std::pair<int, int> caption_room(QWidget* control) {
  const QFontMetrics metrics(control->font());
  const int needed = metrics.horizontalAdvance(caption_of(control));
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return {needed,
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width()};
  }
  if (auto* check = qobject_cast<QCheckBox*>(control)) {
    QStyleOptionButton option;
    option.initFrom(check);
    option.text = check->text();
    return {needed,
            check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check).width()};
  }
  if (auto* tool = qobject_cast<QToolButton*>(control)) {
    const int margin = tool->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, tool);
    return {needed, tool->width() - 2 * margin};
  }
  if (auto* box = qobject_cast<QGroupBox*>(control)) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                     QStyle::SC_GroupBoxLabel, box);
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
  if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
  else modal->close();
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
    boxes.push_back(seen);
    if (while_open) while_open();
    close_modal(modal);
  });
}

void ModalScript::poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || !modal->isVisible() || modal == answered_) return;
  answered_ = modal;
  if (actions_.empty()) {
    ++unexpected;
    QTimer::singleShot(0, modal, [modal] { close_modal(modal); });
    return;
  }
  Action action = std::move(actions_.front());
  actions_.pop_front();
  QTimer::singleShot(0, modal, [this, modal, action = std::move(action)] {
    const QPointer<QWidget> watched(modal);
    action(modal);
    // An action cut short by a failed check must not leave the test waiting.
    if (watched != nullptr && watched->isVisible()) {
      ++left_open;
      close_modal(watched);
    }
  });
}

}  // namespace ti::test
