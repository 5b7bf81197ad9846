// A program that writes articles through the process's own store and quits the
// way Tidewell does once its queues have drained: by returning from main. Its
// store lives in the folder TIDEWELL_APPLICATION_SUPPORT_DIR names. Argument:
// how many small saves follow the first large one.
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"

#include <QCoreApplication>
#include <QDateTime>

int main(int argc, char** argv) {
  using namespace tidewell;
  QCoreApplication application(argc, argv);
  const int smallSaves = application.arguments().value(1).toInt();
  ManagedObjectContext& context = *CoreDataStackManager::shared().backgroundManagedObjectContext();
  bool saved = true;
  context.performAndWait([&] {
    auto* feed = context.insertNewObject<Channel>(Channel::entity());
    feed->setGuid(QStringLiteral("feed"));
    const auto addArticle = [&](const QString& guid) {
      auto* article = context.insertNewObject<Item>(Item::entity());
      article->setGuid(guid);
      article->setDate(QDateTime::currentDateTimeUtc());
      article->setSync(-1);
      article->setContent(QStringLiteral("<p>%1 harbour council budget weather</p>").arg(guid).repeated(30));
      article->setItemChannel(feed);
    };
    for (int i = 0; i < 1000; ++i) addArticle(QStringLiteral("first-%1").arg(i));
    saved = !context.save();
    for (int i = 0; i < smallSaves && saved; ++i) {
      addArticle(QStringLiteral("later-%1").arg(i));
      saved = !context.save();
    }
  });
  return saved ? 0 : 1;
}
