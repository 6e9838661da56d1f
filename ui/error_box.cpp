#include "ui/error_box.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QWidget>

namespace ti {
namespace {

// A message box that places itself in the middle of its screen rather than
// over its parent window.
class ScreenCentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (const QScreen* screen = this->screen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->geometry().center());
      move(frame.topLeft());
    }
  }
};

QWidget* window_of(QWidget* widget) { return widget != nullptr ? widget->window() : nullptr; }

// Beside the caption, a title bar holds the window icon and up to three
// buttons (minimise, maximise, close) of about 46 pixels each, and margins.
constexpr int kTitleBarControls = 3 * 46 + 48;

// The buttons carry their text alone, and the box is wide enough for its
// caption.
void fit_to_caption(QMessageBox& box) {
  for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(
        new QSpacerItem(title_bar_width(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
        grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

QString application_title_from(const QString& executable_path) {
  QString name = QFileInfo(executable_path).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  return name.left(1) + name.mid(1).toLower();
}

QString application_title() { return application_title_from(QCoreApplication::applicationFilePath()); }

QString error_box_text(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

int title_bar_width(const QString& title) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(title) + kTitleBarControls;
}

void show_error_box(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Critical, application_title(), error_box_text(message), QMessageBox::Ok,
                  window_of(parent));
  box.setTextFormat(Qt::PlainText);
  fit_to_caption(box);
  box.exec();
}

QString current_message() {
  try {
    throw;
  } catch (const Error& e) {
    return QString::fromStdString(e.message());
  } catch (...) {
    return QString::fromUtf8(current_user_message());
  }
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    const QString message = current_message();
    // Not at once: the handler may have been painting, or anywhere else.
    QMetaObject::invokeMethod(
        this, [message] { show_error_box(QApplication::activeWindow(), message); }, Qt::QueuedConnection);
    return false;
  }
}

void show_closing_message(QWidget* parent, const QString& text) {
  ScreenCentredMessageBox box(QMessageBox::NoIcon, application_title(), text, QMessageBox::Ok,
                              window_of(parent));
  box.setTextFormat(Qt::PlainText);
  fit_to_caption(box);
  box.exec();
}

}  // namespace ti
