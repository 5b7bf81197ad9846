/*
 * Builds the feed model that the store tests share, and the helpers they insert objects with.
 * makeFeedModel describes four entities, Category, Channel, Item and Media, with their attributes
 * and paired relationships. TestStack registers the test subclasses, opens a coordinator on a
 * fresh or given file and sets up a main-queue view context. newBackgroundContext adds
 * private-queue contexts on the same coordinator. The insert helpers only create and fill objects,
 * and nothing is saved until a test calls save.
 */
#include "TestModel.h"

#include "tests/support/TestEnvironment.h"

#include <QDateTime>

namespace tidewell::test {

// The version is stored in the model, so tests can open one file with newer and older models.
std::shared_ptr<ManagedObjectModel> makeFeedModel(int version) {
  auto model = std::make_shared<ManagedObjectModel>();
  model->version = version;
  model->retiredIndexes = {QStringLiteral("Item_title")};
  using T = AttributeType;
  model->addEntity({QStringLiteral("Category"),
                    {{"created", T::Date}, {"guid", T::String}, {"position", T::Integer}, {"system", T::Boolean},
                     {"title", T::String}, {"sync", T::Integer}},
                    {{"category_channels", "Channel", "channel_category", true, DeleteRule::Nullify}},
                    {{"guid"}}});
  model->addEntity({QStringLiteral("Channel"),
                    {{"guid", T::String}, {"title", T::String}, {"position", T::Integer}, {"system", T::Boolean},
                     {"unread", T::Integer}, {"url", T::String}, {"config", T::Binary}},
                    {{"channel_category", "Category", "category_channels", false, DeleteRule::Nullify},
                     {"channel_items", "Item", "item_channel", true, DeleteRule::Cascade}},
                    {{"guid"}}});
  // content and summary carry an extra true flag; they are the texts the store tests find stored
  // packed when long.
  model->addEntity({QStringLiteral("Item"),
                    {{"guid", T::String},
                     {"title", T::String},
                     {"date", T::Date},
                     {"read", T::Date},
                     {"starred", T::Date},
                     {"sync", T::Integer},
                     {"content", T::String, true},
                     {"summary", T::String, true}},
                    {{"item_channel", "Channel", "channel_items", false, DeleteRule::Nullify},
                     {"item_medias", "Media", "media_item", true, DeleteRule::Cascade}},
                    {{"item_channel", "guid"}, {"date"}}});
  model->addEntity({QStringLiteral("Media"),
                    {{"url", T::String}, {"type", T::String}, {"width", T::Integer}},
                    {{"media_item", "Item", "item_medias", false, DeleteRule::Nullify}},
                    {}});
  return model;
}

QVariant TestCategory::computedValue(const QString& key) const {
  // Gives the position zero-padded to six digits followed by the title, so position 3 with title
  // News gives 000003News, and text order follows position order for positions 0 to 999999.
  if (key == QLatin1String("sortAttribute"))
    return QStringLiteral("%1%2")
        .arg(value(QStringLiteral("position")).toLongLong(), 6, 10, QLatin1Char('0'))
        .arg(value(QStringLiteral("title")).toString());
  // Any other key goes to the base class.
  return ManagedObject::computedValue(key);
}

void registerTestClasses() {
  ManagedObject::registerClass<TestCategory>(QStringLiteral("Category"));
  ManagedObject::registerClass<TestChannel>(QStringLiteral("Channel"));
}

TestStack::TestStack(const QString& existingPath) {
  // Registered on each construction, before any context creates Category or Channel objects.
  registerTestClasses();
  folder = makeTempFolder(QStringLiteral("store"));
  // An empty argument makes a new file in this stack's temporary folder; a given path reopens that
  // file instead.
  path = existingPath.isEmpty() ? folder + QStringLiteral("/Tidewell.sqlite") : existingPath;
  model = makeFeedModel();
  coordinator = std::make_shared<PersistentStoreCoordinator>(model);
  // A store that will not open stops the whole test run through qFatal.
  if (auto error = coordinator->open(path)) qFatal("opening the test store failed: %s", qPrintable(error->message));
  viewContext = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
  viewContext->setMergePolicy(ManagedObjectContext::MergePolicy::PropertyObjectTrump);
  // The view context merges what other contexts save, which the tests that wait on controllers
  // rely on.
  viewContext->setAutomaticallyMergesChangesFromParent(true);
}

std::unique_ptr<ManagedObjectContext> TestStack::newBackgroundContext() const {
  auto context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                                        coordinator, QStringLiteral("background"));
  // Background contexts get the same merge policy but are not set to merge others' saves
  // automatically.
  context->setMergePolicy(ManagedObjectContext::MergePolicy::PropertyObjectTrump);
  return context;
}

ManagedObject* insertCategory(ManagedObjectContext& context, const QString& title, int position) {
  ManagedObject* category = context.insertNewObject(QStringLiteral("Category"));
  category->setValue(QStringLiteral("title"), title);
  category->setValue(QStringLiteral("guid"), title);
  category->setValue(QStringLiteral("position"), position);
  return category;
}

ManagedObject* insertChannel(ManagedObjectContext& context, ManagedObject* category, const QString& title,
                             int position) {
  ManagedObject* channel = context.insertNewObject(QStringLiteral("Channel"));
  channel->setValue(QStringLiteral("title"), title);
  // The guid is the lowercased title, so Restored feed gets restored feed.
  channel->setValue(QStringLiteral("guid"), title.toLower());
  channel->setValue(QStringLiteral("position"), position);
  channel->setToOne(QStringLiteral("channel_category"), category);
  return channel;
}

ManagedObject* insertItem(ManagedObjectContext& context, ManagedObject* channel, const QString& guid,
                          const QDateTime& date, int mediaCount) {
  // Each item gets a sync of -1, a title and content derived from its guid, and mediaCount Media
  // objects linked back through media_item.
  ManagedObject* item = context.insertNewObject(QStringLiteral("Item"));
  item->setValue(QStringLiteral("guid"), guid);
  item->setValue(QStringLiteral("title"), QStringLiteral("Title of ") + guid);
  item->setValue(QStringLiteral("date"), date);
  item->setValue(QStringLiteral("sync"), -1);
  item->setValue(QStringLiteral("content"), QStringLiteral("<p>Content of %1</p>").arg(guid));
  item->setToOne(QStringLiteral("item_channel"), channel);
  for (int i = 0; i < mediaCount; ++i) {
    ManagedObject* media = context.insertNewObject(QStringLiteral("Media"));
    media->setValue(QStringLiteral("url"), QStringLiteral("https://example.org/%1/%2.jpg").arg(guid).arg(i));
    media->setToOne(QStringLiteral("media_item"), item);
  }
  return item;
}

}  // namespace tidewell::test
