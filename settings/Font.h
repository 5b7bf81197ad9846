#pragma once

// One record of the application resource "Fonts"; the Font menu of the main
// window and the Reading pane share it.
#include "window/FontList.h"

#include <QMetaType>
Q_DECLARE_METATYPE(tidewell::Font)
