/*
 * Measures how well two colours can be told apart and looks for a selection shade that keeps text
 * and focus ring distinct. contrast_ratio() compares luminances, for which linear() first undoes
 * the sRGB encoding of each channel. readable_selection() tries mixtures ever further from the
 * highlight.
 */
#include "ui/contrast.h"

#include <algorithm>
#include <cmath>

namespace ti {
namespace {

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor mixed(const QColor& colour, const QColor& towards, double share) {
  const auto mix = [share](double a, double b) { return a + (b - a) * share; };
  return QColor::fromRgbF(static_cast<float>(mix(colour.redF(), towards.redF())),
                          static_cast<float>(mix(colour.greenF(), towards.greenF())),
                          static_cast<float>(mix(colour.blueF(), towards.blueF())));
}

}  // namespace

double relative_luminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrast_ratio(const QColor& a, const QColor& b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  // Taking the larger luminance on top makes the order of the colours irrelevant. Adding 0.05
  // keeps the divisor above zero: white and black give 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readable_selection(const QColor& highlight, const QColor& text, const QColor& ring) {
  const auto serves = [&](const QColor& shade) {
    return contrast_ratio(text, shade) >= kTextContrast && contrast_ratio(ring, shade) >= kFocusContrast;
  };
  QColor best = highlight;
  // Steps small enough that no step skips a shade that would serve.
  constexpr int kSteps = 256;
  // Step 0 is the highlight itself and step 256 pure black or white. At equal shares the darker
  // shade is tried first and wins.
  for (int step = 0; step <= kSteps; ++step) {
    const double share = double(step) / kSteps;
    for (const QColor& towards : {QColor(Qt::black), QColor(Qt::white)}) {
      const QColor shade = mixed(highlight, towards, share);
      if (serves(shade)) return shade;
      // The fallback looks at the text alone; on a tie the earlier, nearer shade stays.
      if (contrast_ratio(text, shade) > contrast_ratio(text, best)) best = shade;
    }
  }
  return best;
}

}  // namespace ti
