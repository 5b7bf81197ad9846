#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include "store/UserActivity.h"

namespace tidewell {

class Item;

// What the panes show around a stored article. Pure functions of the article,
// the preferences and the theme; none changes the store. The functions of an
// Item run on the queue of the context that owns it.
namespace StorageCommon {

inline const QString openFeedActivityType = QStringLiteral("quorvik.tidewell.openFeed");

// Audio and video addresses (".mp3", ".mp4", ".webm", ".m3u8" …) anywhere in
// the text, in any case: never shown as a picture.
bool isMediaFileURL(const QString& text);
// An enclosure that is a video: its type says so, or, without a type, its
// address is a video file. Never fetched as a picture.
bool isVideoMedia(const std::optional<QString>& type, const QString& address);

// The one picture that stands for the article: its poster, else the first
// picture among its media, else (for kinds up to 8) the first in its reader
// text or content.
std::optional<QString> posterURL(const Item& item);
bool hasImage(const Item& item);
// Every picture of the article, without duplicates; no audio or video file.
QStringList imageURLs(const Item& item);
// The article's video enclosures, without duplicates.
QStringList videoURLs(const Item& item);
std::optional<QString> firstImageURLInHTML(const QString& html);
void appendImageURLs(const QString& html, QStringList& list);

// The page with the bar linking to the article's site put in front of every
// `placeholder`. Only http and https links make a bar; the link and host are
// escaped for the page.
QString readerHeaderHTML(const QString& html, const QString& placeholder, const QString& link);

// The style-sheet rule that imports the chosen body and title fonts, with the
// weights the reading settings use, from the web-font service.
QString webFontImportCSS();

// The day heading of the article list ("Today", "Yesterday", …). Consecutive
// dates of one day compute it once, until the day of `now` changes.
QString relativeDateText(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());

// "guid", "identifier", "title" ("No title" without one) and "channelGuid".
QVariantMap userActivityInfo(const Item& item);
// Adds "read" and "starred" with their dates, when set.
void addStatusToUserActivityInfo(UserActivity& activity, const Item& item);
UserActivity userActivity(const Item& item);

}  // namespace StorageCommon

}  // namespace tidewell
