#pragma once
// Colours that can be told apart, by the contrast ratio of WCAG 2.1: from 1
// (the same luminance) to 21 (black on white). Text needs 4.5, the edge of a
// focus indicator 3.
#include <QColor>

namespace ti {

inline constexpr double kTextContrast = 4.5;
inline constexpr double kFocusContrast = 3.0;

// The relative luminance of an sRGB colour, 0 for black to 1 for white.
double relative_luminance(const QColor& colour);
double contrast_ratio(const QColor& a, const QColor& b);

// The selection colour nearest `highlight`, darker or lighter, on which
// `text` reads at kTextContrast and which a focus ring of `ring` stands out
// from at kFocusContrast; `highlight` itself when it does. When no shade
// serves both, the one on which the text reads best.
QColor readable_selection(const QColor& highlight, const QColor& text, const QColor& ring);

}  // namespace ti
