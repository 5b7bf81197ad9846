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

// Reads RSS 0.9x and 2.0 (items inside the channel) and RSS 1.0 / RDF (items
// beside it) with the usual extensions under their usual prefixes: dc:,
// content:, media:, itunes:, sy:, enc:, atom:link and feedburner:.
class RssParser : public Parser, private XmlParserDelegate {
 public:
  // `autoCorrectInvalidFeeds` is the user's "defaultAutoCorrectInvalidFeeds"
  // preference; `now` bounds the feed's date.
  explicit RssParser(QByteArray data, bool autoCorrectInvalidFeeds = false,
                     QDateTime now = QDateTime::currentDateTimeUtc());

  std::shared_ptr<FeedData> parse() override;
  const std::optional<XmlError>& error() const override { return error_; }

  static std::optional<QDateTime> parseDate(const QString& text);

  // The elements the parser knows. Every other element is `other` on the
  // stack, so that what it holds never looks like its parent's own (the
  // `link` of a text input is not the channel's); a media group holds media
  // as their item's own and is left off the stack.
  enum class Element {
    channel, title, dcTitle, language, dcLanguage, lastBuildDate, pubDate, dcDate, link, feedburnerOrigLink,
    rssLink, description, dcDescription, contentEncoded, dcCreator, dcPublisher, guid, dcIdentifier, url, thumb,
    thumbIntermedia, image, mediaTitle, syUpdatePeriod, syUpdateFrequency, ttl, og, author, name, item, rssItem,
    mediaContent, enclosure, mediaThumbnail, encEnclosure, itunesImage, atomLink, mediaGroup, other,
  };

 private:
  void parserDidStartDocument(XmlParser&) override;
  void parserDidEndDocument(XmlParser&) override;
  void didStartElement(XmlParser&, const XmlName&, const XmlAttributes&) override;
  void didEndElement(XmlParser&, const XmlName&) override;
  void foundCharacters(XmlParser&, std::string_view characters) override { currentContent_.append(characters); }

  QByteArray bytesToParse() const;
  void startMedia(Element element, const XmlAttributes& attributes);
  void endElement(Element element);
  bool isItem(std::optional<Element> element) const {
    return element == Element::item || element == Element::rssItem;
  }

  void applyFeedDate(const std::optional<QDateTime>& date);
  void setItemLink(const QString& text);
  void detectPodcastLink(const QString& link);
  void setItemDescription(const QString& text);
  void setItemContentEncoded(const QString& text);
  void endMedia(std::optional<Element> parent);
  void setUpdateFrequency(const QString& text);
  void setTtl(const QString& text);
  const QString& trimmedAuthor();

  QByteArray data_;
  bool autoCorrectInvalidFeeds_;
  std::vector<Element> parseStack_;
  std::shared_ptr<FeedItem> tempItem_;
  std::optional<FeedMedia> tempMedia_;
  QString tempUpdatePeriod_;
  ElementText currentContent_;
  // Values that usually repeat from article to article.
  RecurringText author_;
  RecurringText mediaType_;
  RecurringText mediaExtension_;
  std::shared_ptr<FeedData> feedData_;
  std::optional<XmlError> error_;
  bool podcastDetected_ = false;
  QDateTime now_;
};

}  // namespace tidewell
