#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace tidewell {

class Category;
class Channel;
class Item;
class SyncOperation;

// Steps every local change shares.
namespace MutationSteps {

// Posts on the default notification centre from the main queue.
void postOnMainQueue(const QString& name, const QVariantMap& userInfo = {}, const QVariant& object = {});
// Posts at once, on the calling thread; the sheets' feedback observers move to the
// main queue themselves.
void post(const QString& name, const QVariantMap& userInfo = {}, const QVariant& object = {});

// Queues an upload the cloud services made, when they made one, on the sync queue.
void queueUpload(const std::shared_ptr<SyncOperation>& upload, bool standalone);
// With iCloud on and the network there: the upload of changed folders, of changed
// feeds (standalone), or both in that order.
void queueCategoryUpload();
void queueChannelUpload();

// The mark of a local change on a row in step with iCloud: `sync` 1 becomes 0 (to
// upload); a row not yet in iCloud (-1) or already changed keeps its value.
void markChangedIfSynced(Channel& feed);
void markChangedIfSynced(Category& folder);
void markChangedIfSynced(Item& item);
// `modified` now and `sync` 0 unless negative (absent becomes 0).
void markChanged(Category& folder, const QDateTime& now);

// Takes the user notification that announced the article off the screen.
void removeDeliveredNotification(const Item& item);

// A title as the user typed it, without control characters, which no row title
// holds; empty when nothing but blanks is left, which counts as no title.
QString cleanTitle(const QString& title);

// Refusals the sheets show: "result" false with a headline and an explanation.
QVariantMap refusal(const QString& message, const QString& information);

}  // namespace MutationSteps

}  // namespace tidewell
