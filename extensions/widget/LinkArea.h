#pragma once

#include <QRectF>
#include <QUrl>

namespace tidewell::extension {

// A part of the widget that opens an address when clicked.
struct LinkArea {
  QRectF rect;
  QUrl link;
};

}  // namespace tidewell::extension
