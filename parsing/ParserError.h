#pragma once

#include <QString>

#include "platform/xml/XmlError.h"

namespace tidewell {

// A failure to read a document, with the texts an alert shows.
struct ParserError {
  QString domain;
  int code = 0;
  QString localizedDescription;
  QString localizedRecoverySuggestion;

  static ParserError fromXmlError(const XmlError& error) {
    return ParserError{error.domain, error.code, error.message, QString()};
  }
};

}  // namespace tidewell
