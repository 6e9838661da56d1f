#include "ui/error_box.h"

#include <QCoreApplication>
#include <QFileInfo>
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

}  // namespace

QString application_title_from(const QString& executable_path) {
  QString name = QFileInfo(executable_path).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  return name.left(1) + name.mid(1).toLower();
}

QString application_title() {
  return application_title_from(QCoreApplication::applicationFilePath());
}

QString error_box_text(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

void show_error_box(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Critical, application_title(), error_box_text(message),
                  QMessageBox::Ok, window_of(parent));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void show_closing_message(QWidget* parent, const QString& text) {
  ScreenCentredMessageBox box(QMessageBox::NoIcon, application_title(), text, QMessageBox::Ok,
                              window_of(parent));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace ti
