#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

#include "parsing/FeedData.h"
#include "platform/xml/XmlError.h"

namespace tidewell {

class XmlParserDelegate;

// How the feed fetch holds either feed parser.
class Parser {
 public:
  // Feeds and subscription lists larger than this are refused unread.
  static constexpr qsizetype maximumDocumentSize = 50 * 1024 * 1024;
  static inline const QString errorDomain = QStringLiteral("FeedParser");
  static constexpr int documentTooLargeCode = 1;

  virtual ~Parser() = default;

  // The parsed feed, or null when the XML reader failed; `error` then says why.
  virtual std::shared_ptr<FeedData> parse() = 0;
  virtual const std::optional<XmlError>& error() const = 0;

  static XmlError documentTooLargeError();

 protected:
  // Reads `bytes` with the event-driven XML reader, calling `delegate`; a document
  // whose original size is over the cap is refused unread. The error when it failed.
  static std::optional<XmlError> readDocument(qsizetype documentSize, const QByteArray& bytes,
                                              XmlParserDelegate* delegate);
};

}  // namespace tidewell
