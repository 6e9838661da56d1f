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
#ifdef _WIN32
  // Windows has its own fonts; Wine's file is no part of it.
  return false;
#else
  static const bool registered = [] {
    if (!QFile::exists(QString::fromLatin1(kWineFontFile))) return false;
    return QFontDatabase::addApplicationFont(QString::fromLatin1(kWineFontFile)) >= 0;
  }();
  return registered;
#endif
}

QFont fitted_to_layout(QFont font) {
  const QString reference = QString::fromUtf8(kReferenceCaption);
  const qreal room = designed_width() + 0.5;
  while (font.pointSizeF() > kSmallestPoints &&
         QFontMetricsF(font).horizontalAdvance(reference) > room)
    font.setPointSizeF(font.pointSizeF() - 0.5);
  return font;
}

#ifdef _WIN32
// Windows' "MS Sans Serif" is a bitmap font, drawn at a few sizes only; its
// TrueType form "Microsoft Sans Serif", with the same measures, comes with
// every Windows. Failing both (Wine), the first sans face there is: asked for
// by a name it lacks, Windows would give a serif one.
QFont window_font() {
  static constexpr const char* kSansFaces[] = {
      kWindowFontFamily, "Microsoft Sans Serif", "Tahoma", "Segoe UI", "Arial", "DejaVu Sans", "Liberation Sans"};
  const QStringList families = QFontDatabase::families();
  for (const char* face : kSansFaces) {
    const QString family = QString::fromLatin1(face);
    if (families.contains(family, Qt::CaseInsensitive) && QFontDatabase::isSmoothlyScalable(family))
      return fitted_to_layout(QFont(family, kWindowFontPoints));
  }
  QFont font(QString::fromLatin1(kWindowFontFamily), kWindowFontPoints);
  font.setStyleHint(QFont::SansSerif);
  return fitted_to_layout(font);
}
#else
QFont window_font() {
  register_window_font();
  return fitted_to_layout(QFont(QString::fromLatin1(kWindowFontFamily), kWindowFontPoints));
}
#endif

}  // namespace ti
