#pragma once

#include "extensions/shared/WidgetContainer.h"

#include <QUrl>

namespace tidewell::extension {

// The addresses a tap on the widget hands to the application.
class WidgetLinks {
 public:
  // "widget-container-tidewell://data?container=" + the identifier, or the
  // container's address when it has no identifier.
  static QUrl link(const WidgetContainer& container);
  // "widget-item-tidewell://data?item=" + the article's object URI.
  static QUrl link(const WidgetItem& item);

  // A source identifier read as an address; the file address of the empty path
  // when it cannot be read as one.
  static QUrl urlFromText(const QString& text);

  // Only these two kinds of address ever leave the widget.
  static bool isWidgetLink(const QUrl& url);
};

}  // namespace tidewell::extension
