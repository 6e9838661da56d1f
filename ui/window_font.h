#pragma once
// The window's font, "MS Sans Serif" 8 points, in which its fixed layout was
// drawn. Linux has no such font: Wine's free copy is registered when it is
// installed; otherwise the platform's substitute is taken at a size no wider
// than the layout allows, so that no caption is cut off.
#include <QFont>

namespace ti {

inline constexpr char kWindowFontFamily[] = "MS Sans Serif";
inline constexpr int kWindowFontPoints = 8;

QFont window_font();

// `font` at its own size, or smaller in half points until its text is no
// wider than "MS Sans Serif" 8 points is.
QFont fitted_to_layout(QFont font);

// Registers Wine's "MS Sans Serif" with the application once; false when the
// file is not there.
bool register_window_font();

}  // namespace ti
