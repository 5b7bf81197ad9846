#pragma once

#include <QString>

namespace tidewell {

// An error of the XML reader. `code` is libxml2's own error number, which is
// what callers test for (23: an entity reference without its semicolon, 68: a
// lone "&", 26: an undeclared entity, 111: the parse was aborted by a handler).
struct XmlError {
  static inline const QString parserDomain = QStringLiteral("XMLParserErrorDomain");

  QString domain = parserDomain;
  int code = 0;
  int line = 0;
  int column = 0;
  QString message;
};

}  // namespace tidewell
