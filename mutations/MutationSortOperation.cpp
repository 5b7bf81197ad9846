/*
 * Renumbers the user folders, or the feeds of one folder, in title order on the operation's
 * context. start hands apply to the context's queue. apply fetches the rows sorted by title and
 * has number give each one a position, a fresh modified date and an upload mark. It then saves
 * through OwnChanges and finishes with the first error it met.
 */
#include "mutations/MutationSortOperation.h"

#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SaveError.h"
#include "store/Category.h"
#include "store/Channel.h"

namespace tidewell {

namespace {

// Positions count up from first in fetch order; a row of another type is skipped without using up
// a number.
template <typename Row>
void number(const std::vector<ManagedObject*>& rows, qint64 first, const QDateTime& now) {
  qint64 position = first;
  for (ManagedObject* object : rows) {
    auto* row = qobject_cast<Row*>(object);
    if (!row) continue;
    row->setPosition(position++);
    row->setModified(now);
    // A negative sync (a row not yet in iCloud) is kept; an absent or non-negative value becomes 0
    // so the next sync uploads the row.
    if (row->sync().value_or(0) >= 0) row->setSync(0);
  }
}

}  // namespace

MutationSortOperation::MutationSortOperation(std::optional<QString> guid) : guid_(std::move(guid)) {}

MutationSortOperation::~MutationSortOperation() = default;

void MutationSortOperation::start() {
  if (!beginExecution()) return;
  // self keeps the operation alive until the block has run on the context's queue.
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationSortOperation::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  OwnChanges changes(context);
  const std::vector<SortDescriptor> byTitle{SortDescriptor(QStringLiteral("title"), true, true)};
  const QDateTime now = QDateTime::currentDateTimeUtc();
  StoreError fetchError;
  if (guid_) {
    number<Channel>(context.fetch(FetchRequest(Channel::entity(),
                                               Predicate::fromFormat(QStringLiteral("channel_category.guid == %@"),
                                                                     {*guid_}),
                                               byTitle),
                                  &fetchError),
                    0, now);
  } else {
    number<Category>(
        context.fetch(FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("system == 0")), byTitle),
                      &fetchError),
        1, now);
  }
  if (!fetchError.message.isEmpty()) return finish(saveError(fetchError));
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  finish();
}

}  // namespace tidewell
