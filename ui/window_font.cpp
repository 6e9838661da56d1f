#include "ui/window_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

namespace ti {
namespace {

constexpr char kWineFontFile[] = "/usr/share/wine/fonts/ms_sans_serif.ttf";

// The caption with the least room to spare, and its width in "MS Sans Serif"
// 8 points at 96 dots per inch.
constexpr char kReferenceCaption[] = "Sélection d'un fichier Unique";
constexpr qreal kReferenceWidth = 135;
constexpr qreal kSmallestPoints = 5;

qreal designed_width() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const qreal dpi = screen != nullptr ? screen->logicalDotsPerInchX() : 96;
  return kReferenceWidth * dpi / 96;
}

}  // namespace

bool register_window_font() {
  static const bool registered = [] {
    if (!QFile::exists(QString::fromLatin1(kWineFontFile))) return false;
    return QFontDatabase::addApplicationFont(QString::fromLatin1(kWineFontFile)) >= 0;
  }();
  return registered;
}

QFont fitted_to_layout(QFont font) {
  const QString reference = QString::fromUtf8(kReferenceCaption);
  const qreal room = designed_width() + 0.5;
  while (font.pointSizeF() > kSmallestPoints &&
         QFontMetricsF(font).horizontalAdvance(reference) > room)
    font.setPointSizeF(font.pointSizeF() - 0.5);
  return font;
}

QFont window_font() {
  register_window_font();
  return fitted_to_layout(QFont(QString::fromLatin1(kWindowFontFamily), kWindowFontPoints));
}

}  // namespace ti
