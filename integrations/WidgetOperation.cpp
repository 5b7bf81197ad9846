#include "integrations/WidgetOperation.h"

#include "integrations/WidgetData.h"
#include "integrations/WidgetFiles.h"
#include "integrations/WidgetRegistry.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/StoragePredicates.h"

#include <QDir>
#include <QFile>

namespace tidewell {

namespace {

bool isToday(const std::optional<QDateTime>& date) {
  return date && date->toLocalTime().date() == QDate::currentDate();
}

struct SmartListEntry {
  QString title;
  QString icon;
};

const std::vector<SmartListEntry> smartListEntries = {
    {StorageCommon::latestZiviGuid, QStringLiteral("clock")},
    {StorageCommon::unreadItemsGuid, QStringLiteral("largecircle.fill.circle")},
    {StorageCommon::favoritesGuid, QStringLiteral("star")},
};

// A section is left out when its query fails; a query without rows still gives one.
template <typename Entity>
std::optional<WidgetSection> section(ManagedObjectContext& context, const QString& title,
                                     const QString& format, const QString& sortKey,
                                     const std::function<std::optional<WidgetSource>(Entity&)>& entryOf) {
  StoreError error;
  const auto rows = context.fetch(
      FetchRequest(Entity::entity(), Predicate::fromFormat(format), {SortDescriptor(sortKey)}), &error);
  if (!error.message.isEmpty()) return std::nullopt;
  WidgetSection result{title, {}};
  for (ManagedObject* row : rows)
    if (auto* entity = qobject_cast<Entity*>(row))
      if (auto entry = entryOf(*entity)) result.items.push_back(*entry);
  return result;
}

}  // namespace

QString WidgetOperation::lastWidgetUpdateKey() {
  return QStringLiteral("lastWidgetUpdate");
}
QString WidgetOperation::lastWidgetCleaningKey() {
  return QStringLiteral("lastWidgetCleaning");
}

WidgetOperation::WidgetOperation() {
  setName(QStringLiteral("WidgetOperation"));
}
WidgetOperation::~WidgetOperation() = default;

void WidgetOperation::start() {
  if (!beginExecution()) return;
  handleConfigurations(WidgetRegistry::currentConfigurations());
}

void WidgetOperation::handleConfigurations(
    const std::optional<std::vector<SourceSelectionIntent>>& configurations) {
  if (!configurations) {
    finish();
    return;
  }
  UserDefaults& defaults = UserDefaults::standard();
  if (configurations->empty() && isToday(defaults.dateForKey(lastWidgetUpdateKey()))) {
    finish();
    return;
  }
  defaults.setObject(QDateTime::currentDateTime(), lastWidgetUpdateKey());
  if (!isToday(defaults.dateForKey(lastWidgetCleaningKey()))) cleanWidgetFiles();
  managedObjectContext()->perform([this, self = shared_from_this(), configurations = *configurations] {
    exportWidgetData(configurations);
  });
}

void WidgetOperation::cleanWidgetFiles() {
  QDir folder(WidgetFiles::directory());
  if (!folder.exists() || !folder.isReadable()) return;
  const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries)
    if (entry.suffix() == QStringLiteral("plist") && !entry.isSymLink())
      QFile::remove(entry.absoluteFilePath());
  UserDefaults::standard().setObject(QDateTime::currentDateTime(), lastWidgetCleaningKey());
}

std::vector<WidgetSection> WidgetOperation::sourceList(ManagedObjectContext& context) {
  std::vector<WidgetSection> sections;
  const auto filters =
      section<Channel>(context, QStringLiteral("Filters"), QStringLiteral("system == 1"),
                       QStringLiteral("position"), [](Channel& list) -> std::optional<WidgetSource> {
                         const auto guid = list.guid();
                         const auto title = list.title();
                         if (!guid || !title) return std::nullopt;
                         for (const SmartListEntry& entry : smartListEntries)
                           if (entry.title == *title)
                             return WidgetSource{*guid, StorageCommon::displayTitle(entry.title), entry.icon};
                         return std::nullopt;
                       });
  const auto folders = section<Category>(
      context, QStringLiteral("Folders"), QStringLiteral("system == 0 AND category_channels.@count > 0"),
      QStringLiteral("title"), [](Category& folder) -> std::optional<WidgetSource> {
        if (!folder.guid() || !folder.title()) return std::nullopt;
        return WidgetSource{*folder.guid(), *folder.title(), QStringLiteral("folder")};
      });
  const auto feeds =
      section<Channel>(context, QStringLiteral("Feeds"), QStringLiteral("system == 0"),
                       QStringLiteral("title"), [](Channel& feed) -> std::optional<WidgetSource> {
                         if (!feed.guid() || !feed.title()) return std::nullopt;
                         return WidgetSource{*feed.guid(), *feed.title(), std::nullopt};
                       });
  for (const auto& part : {filters, folders, feeds})
    if (part) sections.push_back(*part);
  return sections;
}

void WidgetOperation::exportWidgetData(const std::vector<SourceSelectionIntent>& configurations) {
  ManagedObjectContext& context = *managedObjectContext();
  WidgetFiles::writeWidgetSections(sourceList(context), QStringLiteral("Sources"), false);
  bool needsDefault = configurations.empty();
  for (const SourceSelectionIntent& configuration : configurations)
    if (exportConfiguration(configuration)) needsDefault = true;
  if (needsDefault) {
    const auto container = WidgetData::buildContainer(
        context, StorageCommon::smartListPredicateKeepingRead(StorageCommon::latestZiviGuid), QString(),
        StorageCommon::latestDisplayTitle, false);
    if (container && !container->items.empty())
      WidgetFiles::writeWidgetContainer(*container, QStringLiteral("Container"), false);
  }
  WidgetRegistry::reloadAllTimelines();
  finish();
}

bool WidgetOperation::exportConfiguration(const SourceSelectionIntent& configuration) {
  if (!configuration.source || !configuration.source->identifier) return true;
  const QString identifier = *configuration.source->identifier;
  const std::optional<QString> name = WidgetFiles::containerName(identifier);
  if (!name) return false;
  ManagedObjectContext& context = *managedObjectContext();
  if (QUrl(identifier).scheme() == QStringLiteral("x-coredata") &&
      WidgetData::exportContainer(context, identifier, false))
    return false;

  ManagedObject* row = nullptr;
  bool feed = false;
  StoreError error;
  switch (configuration.source->type) {
    case WidgetType::feed:
    case WidgetType::filter: {
      const auto rows = context.fetch(
          FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("guid == %@"), {identifier})),
          &error);
      if (!rows.empty()) row = rows.front();
      feed = configuration.source->type == WidgetType::feed;
      break;
    }
    case WidgetType::folder: {
      const auto rows = context.fetch(
          FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("guid == %@"), {identifier})),
          &error);
      if (!rows.empty()) row = rows.front();
      break;
    }
    case WidgetType::unknown:
      return false;
  }
  if (!row || !error.message.isEmpty()) return false;
  const QVariant title = row->valueForKey(QStringLiteral("title"));
  if (title.typeId() != QMetaType::QString) return false;
  const auto container = WidgetData::buildContainer(context, StorageCommon::unreadFilterPredicate(row),
                                                    identifier, StorageCommon::displayTitle(row), feed);
  if (container) WidgetFiles::writeWidgetContainer(*container, *name, false);
  return false;
}

}  // namespace tidewell
