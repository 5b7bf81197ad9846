#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

#include "parsing/ElementText.h"
#include "parsing/FeedCheckResult.h"
#include "platform/xml/XmlParserDelegate.h"

namespace tidewell {

// Looks at the head of a downloaded document, up to the start of its second
// article, to tell RSS from Atom from anything else and to read its date,
// title, description and picture. A checker serves one document.
class FeedChecker : private XmlParserDelegate {
 public:
  // `autoCorrectInvalidFeeds` is the user's "defaultAutoCorrectInvalidFeeds" preference.
  explicit FeedChecker(bool autoCorrectInvalidFeeds = false) : autoCorrectInvalidFeeds_(autoCorrectInvalidFeeds) {}

  // Always answers; a document that is no XML, or is too large, is unidentified.
  FeedCheckResult check(const QByteArray& data);

  // RFC 822, then RFC 3339, on the text exactly as given.
  static std::optional<QDateTime> parseDate(const QString& text);

 private:
  void didStartElement(XmlParser&, const XmlName&, const XmlAttributes&) override;
  void didEndElement(XmlParser&, const XmlName&) override;
  void foundCharacters(XmlParser&, std::string_view characters) override { currentContent_.append(characters); }
  void parserDidEndDocument(XmlParser& parser) override;

  void finishCheck();
  std::optional<QString> titleText() const;

  bool autoCorrectInvalidFeeds_;
  FeedCheckResult checkResult_;
  std::optional<QDateTime> lastBuildDate_;
  std::optional<QDateTime> pubDate_;
  std::optional<QDateTime> updated_;
  ElementText currentContent_;
  int itemCounter_ = 0;
  bool titleIsText_ = false;
};

}  // namespace tidewell
