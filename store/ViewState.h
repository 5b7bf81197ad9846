#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The process-wide values the panes, the background operations and the
// preferences share without handing them around. Views write most of them on
// the main thread, but downloads, counts and the remote configuration read and
// write some from their own queues, so every value is behind one lock: a
// reader sees either the old or the new value, never half of one.
namespace tidewell {
class ManagedObject;
class ManagedObjectContext;
}  // namespace tidewell

namespace tidewell::StorageCommon {

// The colour theme, 0 to 5.
unsigned theme();
// Adopts values up to 5 (larger ones leave the theme as it is) and, when
// asked, posts "themeChanged" either way.
void setTheme(unsigned value, bool notify);

bool darkMode();
void setDarkMode(bool dark);

qint64 sortField();
void setSortField(qint64 field);
qint64 sortDirection();
void setSortDirection(qint64 direction);

// The remembered sidebar selection (selectedSourceGuid and
// selectedSourceIsFeed): the guid of a feed or smart list (isFeed true) or of
// a folder (isFeed false). Both parts change together.
struct RememberedSource {
  std::optional<QString> guid;
  bool isFeed = true;
};
RememberedSource rememberedSource();
void setRememberedSource(const RememberedSource& source);

// Remembers the sidebar object the user chose (a Channel, a Category, anything
// else or nothing) by its guid, so that views whose own references have gone
// stale can find it again. Only a feed or smart list counts as a feed; what has
// no guid is remembered as nothing.
void rememberSelectedSource(const ManagedObject* source);
// The remembered object fetched afresh from the view context; nothing when none
// is remembered, its row is gone or the fetch fails. On the main thread.
ManagedObject* selectedSource();
ManagedObject* selectedSource(ManagedObjectContext& viewContext);

// The counts behind the Dock badge.
qint64 latestNewsCount();
void setLatestNewsCount(qint64 count);
qint64 unreadItemsCount();
void setUnreadItemsCount(qint64 count);

// The User-Agent of the program's own requests, and the one web views send.
QString userAgent();
void setUserAgent(const QString& agent);
QString webAgent();
void setWebAgent(const QString& agent);

// Hosts whose articles show the feed's own text, and sites with reader rules.
QStringList customReaderFinalHosts();
void setCustomReaderFinalHosts(const QStringList& hosts);
QStringList customReaderDomains();
void setCustomReaderDomains(const QStringList& domains);
// Adds to the end of the list in one step, so no other writer's domains are lost.
void appendCustomReaderDomains(const QStringList& domains);

// The day the cached relative-date text was made for, and the text.
QDateTime relativeDateReference();
void setRelativeDateReference(const QDateTime& reference);
QString relativeDateCache();
void setRelativeDateCache(const QString& text);

// "https:", "http:", "@", "#": what a source address may begin with.
const QStringList& addressPrefixes();

}  // namespace tidewell::StorageCommon
