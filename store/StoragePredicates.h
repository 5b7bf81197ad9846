#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

#include "platform/objectstore/ObjectID.h"
#include "platform/objectstore/SortDescriptor.h"
#include "platform/predicate/Predicate.h"

namespace tidewell {

class ManagedObject;
class ManagedObjectContext;

// The one set of article predicates, counts and sort orders every list, counter
// and mark-all-as-read command is built from, so that they always agree on
// which articles they mean.
//
// A "source" is a sidebar object: a Channel (feed or smart list), a Category,
// or anything else; nullptr stands for no source. Preferences are read from
// the standard user defaults at each call ("defaultFilterModus": 0 all, 1
// unread, anything else starred; "defaultGroupField" 1 groups by feed).
namespace StorageCommon {

inline const QString latestZiviGuid = QStringLiteral("Latest Zivi");
inline const QString unreadItemsGuid = QStringLiteral("Unread Items");
inline const QString favoritesGuid = QStringLiteral("Favorites");

// What a person reads for the smart list of the newest articles. Its guid and
// stored title stay "Latest Zivi": other computers, the widget's files and saved
// widget settings name it by them.
inline const QString latestDisplayTitle = QStringLiteral("Latest");
// The title shown for a source (feed, smart list or folder) or a stored smart-list
// title: the stored one, with "Latest Zivi" read as "Latest"; empty without a title.
QString displayTitle(const ManagedObject* source);
QString displayTitle(const QString& storedTitle);

// The start of the calendar day two days before `now`'s, in `now`'s time zone:
// "Latest Zivi" shows today and the two days before, whole days also across a
// change to or from summer time.
QDateTime latestZiviStart(const QDateTime& now = QDateTime::currentDateTime());

// Predicates on Item. Those that keep read articles admit articles read at or
// after the moment the predicate is built, so an article read while its list
// shows stays in that list until the list is built again. `keepReadFrom` is
// that moment; a list rebuilt right after marking passes one later than the
// marks, which are stamped to the millisecond and would otherwise stay.
Predicate smartListPredicate(const QString& guid);
Predicate smartListPredicateKeepingRead(const std::optional<QString>& guid,
                                        const QDateTime& keepReadFrom = QDateTime::currentDateTime());
Predicate smartListFilterPredicate(const QString& guid,
                                   const QDateTime& keepReadFrom = QDateTime::currentDateTime());
Predicate unreadFilterPredicate(const ManagedObject* source);
// The predicate of the article list, the timeline, the search and the
// list-driven commands.
Predicate itemListPredicate(const ManagedObject* source,
                            const QDateTime& keepReadFrom = QDateTime::currentDateTime());

// The sidebar's Channel predicate: none shows every row; filtered, the smart
// lists stay and feeds go by their stored counters.
std::optional<Predicate> sidebarFilterPredicate();

// Counts run on the context's queue (waiting for it) and never fetch rows; a
// count of 0 or a failed one gives none. Counting "Latest Zivi" or "Unread
// Items" stores the count behind the Dock badge and redraws the badge.
std::optional<qint64> unreadCount(ManagedObjectContext& context, const ManagedObject* source);
std::optional<qint64> starredCount(ManagedObjectContext& context, const ManagedObject* source);
// Stores the starred count of "Favorites" in its row, unsaved. On the context's queue.
void updateFavoritesCount(ManagedObjectContext& context);
// The row of "Favorites" found last; a snapshot restore clears it with the store.
std::optional<ObjectID> favoritesObjectID();
void clearFavoritesObjectID();

// Newest first unless `sortDirection` asks otherwise, by `created` when
// `sortField` is 1, else by `date`; lists of several feeds grouped by feed
// title first when grouping is on.
std::vector<SortDescriptor> itemSortDescriptors(const ManagedObject* source);
// The smart-list folder first, then folders by position, ties by title.
const std::vector<SortDescriptor>& categorySortDescriptors();
// Rows in their folders' order, then by their own position and title.
const std::vector<SortDescriptor>& channelSortDescriptors();

bool isMarkAllAsReadApplicable(const ManagedObject* source);
// Whether the list of the source shows only unread articles.
bool listHidesReadItems(const ManagedObject* source);
// 2 starred, 1 unread, anything else all; stored without notification.
void setFilterMode(qint64 mode);
// Older articles than this are kept by neither storage period.
QDateTime removalCutoffDate(const QDateTime& now = QDateTime::currentDateTime());

}  // namespace StorageCommon

}  // namespace tidewell
