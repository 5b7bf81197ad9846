#pragma once

#include <QString>
#include <QVariantList>

namespace tidewell::e2e {

// What the program's store holds, read through its main context, the one the
// window reads.
namespace StoreContents {

// The feeds the user subscribed to (not the smart lists).
qint64 feedCount();
// The articles of the feed with that title; with a condition ("read == nil"),
// only those that meet it.
qint64 articleCount(const QString& feedTitle, const QString& condition = {});
// Articles in all feeds that meet the condition.
qint64 allArticleCount(const QString& condition);
// The user's folders in the store, with a title when one is given.
qint64 folderCount(const QString& title = {});
// The folders stored closed in the store's file, as the sidebar keeps them from one
// start to the next.
qint64 collapsedFolderCount();

}  // namespace StoreContents

}  // namespace tidewell::e2e
