/*
 * Maps each widget family to the name that configurations store and to its size, through one table
 * searched linearly.
 */
#include "extensions/widget/WidgetFamily.h"

#include <array>

namespace tidewell::extension {

namespace {

struct FamilyRow {
  WidgetFamily family;
  const char* name;
  QSize size;
};

const std::array<FamilyRow, 3> kFamilies = {{
    {WidgetFamily::systemSmall, "systemSmall", QSize(170, 170)},
    {WidgetFamily::systemMedium, "systemMedium", QSize(364, 170)},
    {WidgetFamily::systemLarge, "systemLarge", QSize(364, 382)},
}};

const FamilyRow& rowOf(WidgetFamily family) {
  for (const FamilyRow& row : kFamilies)
    if (row.family == family) return row;
  // Reached only by a value outside the three enumerators, which is then treated as large.
  return kFamilies.back();
}

}  // namespace

QSize widgetSize(WidgetFamily family) {
  return rowOf(family).size;
}

QString familyName(WidgetFamily family) {
  return QString::fromLatin1(rowOf(family).name);
}

std::optional<WidgetFamily> familyFromName(const QString& name) {
  for (const FamilyRow& row : kFamilies)
    if (name == QLatin1String(row.name)) return row.family;
  return std::nullopt;
}

}  // namespace tidewell::extension
