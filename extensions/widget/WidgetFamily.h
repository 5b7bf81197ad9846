#pragma once

#include <QSize>
#include <QString>

#include <optional>

namespace tidewell::extension {

// The sizes a widget comes in, as the desktop shows them.
enum class WidgetFamily { systemSmall, systemMedium, systemLarge };

// The widget's size in device-independent pixels.
QSize widgetSize(WidgetFamily family);
// "systemSmall", "systemMedium", "systemLarge": how the configurations store it.
QString familyName(WidgetFamily family);
std::optional<WidgetFamily> familyFromName(const QString& name);

}  // namespace tidewell::extension
