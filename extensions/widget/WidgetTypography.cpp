/*
 * Chooses the font for each text role of the widget from the configured WidgetFont. styleOf holds
 * one row of sizes, weights and minimum scales per role. font() and minimumScaleFactor pick either
 * the DIN half or the system half of that row, and font() uses DIN only when DIN is configured and
 * the role names a DIN face.
 */
#include "extensions/widget/WidgetTypography.h"

#include <QGuiApplication>

#include <cmath>

namespace tidewell::extension {

namespace {

// One role's measures: a DIN face with its pixel size, the system pixel size and weight, and how
// far a title may shrink in each case.
struct RoleStyle {
  const char* dinFamily;
  double dinSize;
  double systemSize;
  QFont::Weight systemWeight;
  double dinMinimumScale;
  double systemMinimumScale;
};

RoleStyle styleOf(WidgetTypography::Role role) {
  using Role = WidgetTypography::Role;
  switch (role) {
    case Role::smallPrint:
      return {"DIN Alternate", 10, 10, QFont::Bold, 1, 1};
    case Role::posterTitle:
      return {"DIN Condensed", 24, 20, QFont::DemiBold, 0.8, 0.7};
    case Role::tileTitle:
      // With DIN, a 32-pixel tile title may shrink to 0.5, that is 16 pixels, before it is cut.
      return {"DIN Condensed", 32, 28, QFont::DemiBold, 0.5, 0.4};
    case Role::header:
      return {"DIN Condensed", 18, 16, QFont::Black, 1, 1};
    case Role::rowTitle:
      return {"DIN Condensed", 16, 14.5, QFont::DemiBold, 1, 1};
    case Role::message:
      break;
  }
  // The message role lands here with no DIN face, so it always uses the system font at 13 pixels.
  return {nullptr, 13, 13, QFont::Normal, 1, 1};
}

// The faces a desktop is likely to have for each design, the first found wins.
QStringList familiesOf(WidgetFont font) {
  // Every design other than serif and rounded, standard and unknown included, gets the application
  // font. Each list ends on a generic or the application family, so something always matches.
  switch (font) {
    case WidgetFont::serif:
      return {QStringLiteral("Noto Serif"), QStringLiteral("DejaVu Serif"),
              QStringLiteral("Liberation Serif"), QStringLiteral("serif")};
    case WidgetFont::rounded:
      return {QStringLiteral("Nunito"), QStringLiteral("Varela Round"), QStringLiteral("Comfortaa"),
              QStringLiteral("M PLUS Rounded 1c"), QGuiApplication::font().family()};
    default:
      return {QGuiApplication::font().family()};
  }
}

}  // namespace

QFont WidgetTypography::font(WidgetFont font, Role role) {
  const RoleStyle style = styleOf(role);
  QFont result = QGuiApplication::font();
  const bool din = font == WidgetFont::din && style.dinFamily;
  if (din) {
    // Requested by name; a desktop without them gets the nearest condensed face.
    result.setFamilies({QString::fromLatin1(style.dinFamily), QStringLiteral("DIN"),
                        QStringLiteral("Roboto Condensed"), QStringLiteral("DejaVu Sans Condensed")});
    // The DIN faces are asked for at normal weight; only the system font takes the role's weight.
    result.setWeight(QFont::Normal);
  } else {
    // Messages keep the application font whatever design is configured.
    result.setFamilies(role == Role::message ? QStringList{QGuiApplication::font().family()}
                                             : familiesOf(font));
    result.setWeight(style.systemWeight);
  }
  // Sizes are device-independent pixels, so the layout holds at any resolution.
  result.setPixelSize(int(std::round(din ? style.dinSize : style.systemSize)));
  if (role == Role::rowTitle && !din) result.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
  return result;
}

double WidgetTypography::minimumScaleFactor(WidgetFont font, Role role) {
  const RoleStyle style = styleOf(role);
  // A DIN font reads the DIN scale even for the message role; that role's scale is 1 in both
  // halves, so messages never shrink.
  return font == WidgetFont::din ? style.dinMinimumScale : style.systemMinimumScale;
}

}  // namespace tidewell::extension
