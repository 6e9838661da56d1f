#pragma once
// The window's font, "MS Sans Serif" 8 points, in which its fixed layout was
// drawn. That face is a bitmap font with glyphs at a few pixel sizes only:
// it is used where the layout is drawn one device pixel a layout pixel. On a
// scaled screen (150 %, 200 %) a scalable face of the same metrics stands in,
// so that text scales with the layout. Linux has no such fonts of its own:
// Wine's free copies are registered when they are installed; otherwise the
// platform's substitute is taken. Whatever the face, its size is set so
// that its text is no wider than "MS Sans Serif" 8 points, and no caption
// is cut off.
#include <QFont>

class QScreen;

namespace ti {

inline constexpr char kWindowFontFamily[] = "MS Sans Serif";
inline constexpr int kWindowFontPoints = 8;
// Windows has the bitmap face itself and its scalable twin; on Linux,
// Wine's Tahoma comes nearest.
#ifdef _WIN32
inline constexpr char kScalableFontFamily[] = "Microsoft Sans Serif";
#else
inline constexpr char kScalableFontFamily[] = "Tahoma";
#endif

// The font for a window on `screen` (the primary screen when null).
QFont window_font(const QScreen* screen = nullptr);

// Whether the bitmap face can be used on `screen`.
bool bitmap_face_fits(const QScreen* screen);

// `font` at its own size, or smaller, so that its text is as wide as
// "MS Sans Serif" 8 points is, or a little narrower.
QFont fitted_to_layout(QFont font);

// Registers Wine's "MS Sans Serif" and "Tahoma" with the application once;
// false when the bitmap face's file is not there.
bool register_window_font();

}  // namespace ti
