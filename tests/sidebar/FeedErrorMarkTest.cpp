// The sidebar's mark of a failing feed: the model's error role and tooltip, the
// row announced when a download's outcome changes, and the mark painted.
#include "sidebar/FeedCellDelegate.h"
#include "sidebar/SidebarModel.h"

#include "platform/defaults/UserDefaults.h"
#include "refresh/FeedDownloadErrors.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <gtest/gtest.h>

namespace tidewell {
namespace {

ManagedObjectContext& view() {
  return *CoreDataStackManager::shared().managedObjectContext();
}

class FeedErrorMarkTest : public ::testing::Test {
 protected:
  // Deletes every item, channel and category so only the three feeds below exist, and clears the
  // filter setting the model may read.
  void SetUp() override {
    ManagedObjectContext& context = view();
    for (const QString& entity : {Item::entity(), Channel::entity(), Category::entity()})
      for (ManagedObject* object : context.fetch(FetchRequest(entity))) context.deleteObject(object);
    UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultFilterModus"));
    auto* folder = context.insertNewObject<Category>(Category::entity());
    folder->setGuid(QStringLiteral("folder-news"));
    folder->setTitle(QStringLiteral("News"));
    folder->setSystem(false);
    folder->setPosition(1);
    healthy_ = addFeed(folder, "Healthy", 0);
    failing_ = addFeed(folder, "Failing", 1);
    locked_ = addFeed(folder, "Locked", 2);
    // Only the authentication value is set on this feed; its "refused the feed's credentials"
    // error is expected from the model without any setError.
    locked_->setAuthentication(2);
    ASSERT_FALSE(context.save());
    // Set after saving and before the model is built, so the first fetch already sees the error.
    FeedDownloadErrors::shared().setError(failing_->objectID(),
                                          QStringLiteral("The feed's server answered with error 404."));
    model_ = std::make_unique<SidebarModel>(context);
    ASSERT_TRUE(model_->refetch());
  }

  void TearDown() override {
    // The error registry is shared, so the errors are cleared here to keep them out of other
    // tests.
    for (Channel* feed : {healthy_, failing_, locked_}) FeedDownloadErrors::shared().clear(feed->objectID());
  }

  static Channel* addFeed(Category* folder, const QString& title, int position) {
    auto* feed = view().insertNewObject<Channel>(Channel::entity());
    // The guid and URL come from the title. The summary wraps the title in angle brackets, so the
    // tooltip's escaping can be checked.
    feed->setGuid(QStringLiteral("https://example.org/") + title);
    feed->setUrl(QStringLiteral("https://example.org/") + title + QStringLiteral(".xml"));
    feed->setTitle(title);
    feed->setSummary(QStringLiteral("About <") + title + QStringLiteral(">"));
    feed->setType(QStringLiteral("rss"));
    feed->setSystem(false);
    feed->setPosition(position);
    feed->setChannelCategory(folder);
    return feed;
  }

  // Paints one row with the delegate into a white 240 by 24 image. The tree view supplies the
  // style options and widget the delegate draws against.
  QImage paintRow(Channel* feed) {
    QTreeView widget;
    widget.setModel(model_.get());
    FeedCellDelegate delegate;
    QImage picture(240, 24, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QStyleOptionViewItem option;
    option.initFrom(&widget);
    option.rect = picture.rect();
    option.widget = &widget;
    delegate.paint(&painter, option, model_->indexOf(feed));
    return picture;
  }

  std::unique_ptr<SidebarModel> model_;
  Channel* healthy_ = nullptr;
  Channel* failing_ = nullptr;
  Channel* locked_ = nullptr;
};

TEST_F(FeedErrorMarkTest, AFailingFeedSaysWhyAndAHealthyOneSaysNothing) {
  struct Case {
    Channel* feed;
    QString error;
  };
  for (const Case& row : {Case{healthy_, QString()},
                          Case{failing_, QStringLiteral("The feed's server answered with error 404.")},
                          Case{locked_, QStringLiteral("The server refused the feed's credentials.")}}) {
    const QModelIndex index = model_->indexOf(row.feed);
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(index.data(SidebarModel::ErrorRole).toString(), row.error) << row.feed->title()->toStdString();
    const QString tip = index.data(Qt::ToolTipRole).toString();
    // The tooltip contains bold markup only when there is an error, and the error text appears
    // HTML-escaped.
    EXPECT_EQ(tip.contains(QStringLiteral("<b>")), !row.error.isEmpty());
    EXPECT_TRUE(tip.contains(row.error.toHtmlEscaped()));
    // The summary still follows, escaped.
    EXPECT_TRUE(tip.contains(QStringLiteral("About &lt;"))) << tip.toStdString();
  }
  // Only the trailing edge differs between a marked and an unmarked row of the
  // same title length ("Failing" and "Healthy" both have seven letters).
  EXPECT_NE(paintRow(failing_), paintRow(healthy_));
}

TEST_F(FeedErrorMarkTest, ANewOutcomeRedrawsExactlyThatRow) {
  QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
  FeedDownloadErrors::shared().setError(healthy_->objectID(),
                                        QStringLiteral("The feed did not answer in time."));
  FeedDownloadErrors::shared().clear(failing_->objectID());
  // Both outcomes change before the refresh. dataChanged must then name exactly the healthy and
  // failing rows, and never the locked one.
  model_->refreshRows();
  QSet<ObjectID> redrawn;
  // Maps each signal's first index back to its object, so the check does not depend on row order.
  for (const QList<QVariant>& arguments : changed)
    redrawn.insert(model_->objectAt(arguments.at(0).toModelIndex())->objectID());
  EXPECT_EQ(redrawn, (QSet<ObjectID>{healthy_->objectID(), failing_->objectID()}));
  EXPECT_EQ(model_->indexOf(healthy_).data(SidebarModel::ErrorRole).toString(),
            QStringLiteral("The feed did not answer in time."));
  EXPECT_TRUE(model_->indexOf(failing_).data(SidebarModel::ErrorRole).toString().isEmpty());
}

}  // namespace
}  // namespace tidewell
