#include "parsing/Parser.h"

namespace tidewell {

XmlError Parser::documentTooLargeError() {
  return XmlError{errorDomain, documentTooLargeCode, 0, 0, QStringLiteral("The document is larger than 50 MB.")};
}

}  // namespace tidewell
