#pragma once

// The subscriptions the screenshot tools start from, made as a user makes them:
// one folder, "Coast", with one feed per "Title|URL".

#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"

#include <QDateTime>
#include <QStringList>

#include <cstdio>

namespace tidewell::screenshots {

struct FixtureSubscriptions {
  Category* folder = nullptr;
  Channel* firstFeed = nullptr;
};

inline FixtureSubscriptions subscribe(const QStringList& feeds) {
  ManagedObjectContext& context = *CoreDataStackManager::shared().managedObjectContext();
  FixtureSubscriptions made;
  made.folder = context.insertNewObject<Category>(Category::entity());
  made.folder->setGuid(QStringLiteral("folder-coast"));
  made.folder->setTitle(QStringLiteral("Coast"));
  made.folder->setSystem(false);
  made.folder->setPosition(1);
  made.folder->setSync(-1);
  int position = 0;
  for (const QString& titleAndAddress : feeds) {
    const QString address = titleAndAddress.section(QLatin1Char('|'), 1);
    auto* feed = context.insertNewObject<Channel>(Channel::entity());
    feed->setGuid(address);
    feed->setUrl(address);
    feed->setTitle(titleAndAddress.section(QLatin1Char('|'), 0, 0));
    feed->setType(QStringLiteral("rss"));
    feed->setSystem(false);
    feed->setSync(-1);
    // Subscribed an hour apart, newest first, so lists sorted by date look lived in.
    feed->setArchived(QDateTime::currentDateTimeUtc().addSecs(-3600 * ++position));
    feed->setPosition(position);
    feed->setChannelCategory(made.folder);
    if (!made.firstFeed) made.firstFeed = feed;
  }
  if (context.save()) std::fprintf(stderr, "Cannot save the subscriptions\n");
  return made;
}

}  // namespace tidewell::screenshots
