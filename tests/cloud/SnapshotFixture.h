/*
 * Header-only helpers for snapshot tests. seedStore fills a device's store as after a first
 * complete sync. contentOf reads back the non-system feed titles and the article count as a
 * StoreContent, which gtest can compare and print. writeZip builds zip archives with libzip, and
 * fileBytes reads a whole file.
 */
#pragma once

#include "cloud/CloudAccountCheck.h"
#include "cloud/CloudNames.h"
#include "cloud/SnapshotManager.h"
#include "platform/runtime/NotificationCenter.h"
#include "store/Token.h"
#include "tests/cloud/CloudTestDevice.h"

#include <QFile>

#include <gtest/gtest.h>

#include <zip.h>

namespace tidewell::test {

// A machine whose store holds the smart lists, a folder, a feed with articles and
// the final token of the article zone, as after its first complete sync.
inline void seedStore(CloudTestDevice& device, const QString& feedGuid, int articles, const QDateTime& when) {
  device.edit([&](ManagedObjectContext& context) {
    // These three lists are system rows, so contentOf never counts them.
    for (const char* title : {"Latest Zivi", "Unread Items", "Favorites"}) {
      auto* list = context.insertNewObject<Channel>(Channel::entity());
      list->setTitle(QString::fromLatin1(title));
      list->setGuid(QString::fromLatin1(title));
      list->setSystem(true);
    }
    auto* folder = context.insertNewObject<Category>(Category::entity());
    folder->setGuid(QStringLiteral("folder-") + feedGuid);
    folder->setTitle(QStringLiteral("Folder"));
    folder->setSystem(false);
    folder->setSync(1);
    auto* feed = context.insertNewObject<Channel>(Channel::entity());
    feed->setGuid(feedGuid);
    feed->setTitle(feedGuid);
    feed->setUrl(QStringLiteral("https://example.org/") + feedGuid);
    feed->setSystem(false);
    feed->setSync(1);
    feed->setChannelCategory(folder);
    for (int index = 0; index < articles; ++index) {
      auto* item = context.insertNewObject<Item>(Item::entity());
      // Article guids run "<feedGuid>-0" to "<feedGuid>-(n-1)", and each identifier equals its
      // guid.
      item->setGuid(QStringLiteral("%1-%2").arg(feedGuid).arg(index));
      item->setIdentifier(item->guid());
      item->setTitle(item->guid().value_or(QString()));
      item->setDate(when);
      item->setCreated(when);
      item->setSync(1);
      item->setItemChannel(feed);
    }
    auto* token = context.insertNewObject<Token>(Token::entity());
    token->setIdentifier(CloudNames::itemZone);
    token->setFinal(true);
    token->setCreated(when);
  });
}

// The titles of the feeds that are not smart lists, and the number of articles.
struct StoreContent {
  QStringList feeds;
  qint64 articles = -1;
  friend bool operator==(const StoreContent&, const StoreContent&) = default;
};

// Prints as e.g. "a,b / 3 articles" in gtest failure messages.
inline void PrintTo(const StoreContent& content, std::ostream* out) {
  *out << content.feeds.join(QLatin1Char(',')).toStdString() << " / " << content.articles << " articles";
}

inline StoreContent contentOf(ManagedObjectContext& context) {
  StoreContent content;
  context.performAndWait([&] {
    // Refreshing first makes the fetch reflect the store rather than objects this context already
    // holds.
    context.refreshAllObjects();
    for (ManagedObject* object :
         context.fetch(FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0")))))
      content.feeds << static_cast<Channel*>(object)->title().value_or(QString());
    // Sorted, so the comparison does not depend on fetch order.
    content.feeds.sort();
    content.articles = context.count(FetchRequest(Item::entity()));
  });
  return content;
}

// One item of a hand-made zip archive.
struct ZipItem {
  QString name;
  QByteArray data;
  bool link = false;
};

inline void writeZip(const QString& path, const std::vector<ZipItem>& items) {
  int error = 0;
  // ZIP_TRUNCATE replaces any existing archive at the path.
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_TRUE(archive);
  for (const ZipItem& item : items) {
    // libzip takes no buffer of an empty entry, so it would never free one.
    char* bytes = nullptr;
    if (!item.data.isEmpty()) {
      bytes = static_cast<char*>(malloc(size_t(item.data.size())));
      memcpy(bytes, item.data.constData(), size_t(item.data.size()));
    }
    // The last argument 1 hands the buffer to libzip to free.
    zip_source_t* source = zip_source_buffer(archive, bytes, zip_uint64_t(item.data.size()), 1);
    const zip_int64_t index = zip_file_add(archive, item.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    // For a link item, a Unix mode is stored in the upper 16 bits of the entry's external
    // attributes.
    if (item.link)
      zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
  }
  // The archive is written only on close, so a nonzero result means the file was not produced.
  ASSERT_EQ(zip_close(archive), 0);
}

inline QByteArray fileBytes(const QString& path) {
  QFile file(path);
  // Returns an empty array when the file cannot be opened.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace tidewell::test
