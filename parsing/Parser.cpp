/*
 * Refuses oversized documents and runs the XML reader for a feed parser's delegate.
 */
#include "parsing/Parser.h"

#include "platform/xml/XmlParser.h"

namespace tidewell {

XmlError Parser::documentTooLargeError() {
  return XmlError{errorDomain, documentTooLargeCode, 0, 0, QStringLiteral("The document is larger than 50 MB.")};
}

std::optional<XmlError> Parser::readDocument(qsizetype documentSize, const QByteArray& bytes,
                                             XmlParserDelegate* delegate) {
  // The cap uses the size passed in, which callers can take from the downloaded document rather
  // than from `bytes`.
  if (documentSize > maximumDocumentSize) return documentTooLargeError();
  XmlParser parser(bytes, false);
  parser.setDelegate(delegate);
  const bool parsed = parser.parse();
  parser.setDelegate(nullptr);
  if (parsed) return std::nullopt;
  return parser.error();
}

}  // namespace tidewell
