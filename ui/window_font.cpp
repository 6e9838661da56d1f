#include "ui/window_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace ti {
namespace {

// Wine's free fonts, where Linux keeps them; nothing on Windows, which has
// the faces of its own.
#ifndef _WIN32
constexpr char kWineFontFile[] = "/usr/share/wine/fonts/ms_sans_serif.ttf";
constexpr char kWineScalableFontFile[] = "/usr/share/wine/fonts/tahoma.ttf";
#endif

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

#ifndef _WIN32
bool add_font_file(const char* path) {
  return QFile::exists(QString::fromLatin1(path)) &&
         QFontDatabase::addApplicationFont(QString::fromLatin1(path)) >= 0;
}
#endif

}  // namespace

bool register_window_font() {
#ifdef _WIN32
  // Windows has its own fonts; Wine's file is no part of it.
  return false;
#else
  static const bool registered = [] {
    add_font_file(kWineScalableFontFile);
    return add_font_file(kWineFontFile);
  }();
  return registered;
#endif
}

QFont fitted_to_layout(QFont font) {
  const QString reference = QString::fromUtf8(kReferenceCaption);
  const qreal room = designed_width() + 0.5;
  const qreal width = QFontMetricsF(font).horizontalAdvance(reference);
  if (width > room && width > 0)
    font.setPointSizeF(std::max(kSmallestPoints, font.pointSizeF() * designed_width() / width));
  // Hinting can leave it a little wider than in proportion.
  while (font.pointSizeF() > kSmallestPoints && QFontMetricsF(font).horizontalAdvance(reference) > room)
    font.setPointSizeF(font.pointSizeF() - 0.1);
  return font;
}

bool bitmap_face_fits(const QScreen* screen) {
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1;
  return ratio == 1;
}

#ifdef _WIN32
// Windows' "MS Sans Serif" is a bitmap font, drawn at a few sizes only; its
// TrueType form "Microsoft Sans Serif", with the same measures, comes with
// every Windows. Failing both (Wine), the first sans face there is: asked for
// by a name it lacks, Windows would give a serif one.
QFont window_font(const QScreen* screen) {
  static constexpr const char* kSansFaces[] = {
      kWindowFontFamily, kScalableFontFamily, "Tahoma",         "Segoe UI",
      "Arial",           "DejaVu Sans",       "Liberation Sans"};
  const bool bitmap_fits = bitmap_face_fits(screen);
  const QStringList families = QFontDatabase::families();
  for (const char* face : kSansFaces) {
    const QString family = QString::fromLatin1(face);
    if (!families.contains(family, Qt::CaseInsensitive)) continue;
    if (QFontDatabase::isSmoothlyScalable(family) ||
        (bitmap_fits && family == QLatin1String(kWindowFontFamily)))
      return fitted_to_layout(QFont(family, kWindowFontPoints));
  }
  QFont font(QString::fromLatin1(kWindowFontFamily), kWindowFontPoints);
  font.setStyleHint(QFont::SansSerif);
  return fitted_to_layout(font);
}
#else
QFont window_font(const QScreen* screen) {
  register_window_font();
  const char* family = bitmap_face_fits(screen) ? kWindowFontFamily : kScalableFontFamily;
  return fitted_to_layout(QFont(QString::fromLatin1(family), kWindowFontPoints));
}
#endif

}  // namespace ti
