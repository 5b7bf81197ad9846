#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "parsing/ElementText.h"
#include "parsing/FeedData.h"
#include "parsing/Parser.h"
#include "parsing/RecurringText.h"
#include "platform/xml/XmlParserDelegate.h"

namespace tidewell {

// Reads an Atom document whose elements carry no prefix (Atom as the default
// namespace), with the Media RSS thumbnail and description of video feeds.
class AtomParser : public Parser, private XmlParserDelegate {
 public:
  explicit AtomParser(QByteArray data, QDateTime now = QDateTime::currentDateTimeUtc());

  std::shared_ptr<FeedData> parse() override;
  const std::optional<XmlError>& error() const override { return error_; }

  static std::optional<QDateTime> parseDate(const QString& text);
  // An address beginning with "/" completed against the feed's site address.
  QString resolveLink(const QString& href) const;

  enum class Element {
    feed, entry, source, title, updated, published, author, name, summary, content, id, icon, mediaDescription,
    link, mediaThumbnail,
  };

 private:
  void parserDidStartDocument(XmlParser&) override;
  void parserDidEndDocument(XmlParser&) override;
  void didStartElement(XmlParser&, const XmlName&, const XmlAttributes&) override;
  void didEndElement(XmlParser&, const XmlName&) override;
  void foundCharacters(XmlParser&, std::string_view characters) override { currentContent_.append(characters); }

  void startLink(const XmlAttributes& attributes);
  void endElement(Element element);
  void applyDate(Element element, std::optional<Element> parent);
  QString titleText() const;

  QByteArray data_;
  std::vector<Element> parseStack_;
  std::shared_ptr<FeedItem> tempItem_;
  ElementText currentContent_;
  // Values that usually repeat from entry to entry.
  RecurringText author_;
  RecurringText mediaType_;
  std::shared_ptr<FeedData> feedData_;
  std::optional<XmlError> error_;
  std::optional<FeedMedia> tempMedia_;
  bool titleIsText_ = false;
  QDateTime now_;
};

}  // namespace tidewell
