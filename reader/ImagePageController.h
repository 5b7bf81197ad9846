#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>

#include "platform/objectstore/ObjectID.h"
#include "window/MediaViewerPane.h"

class QPushButton;
class QStackedLayout;

namespace tidewell {

class Item;
class PictureScrubber;

// The picture viewer: an article's pictures (or the addresses the picture
// timeline hands over), one page at a time, with previous and next buttons
// and a thumbnail strip under the picture. Media files get a player page.
class ImagePageController : public MediaViewerPane {
  Q_OBJECT

 public:
  explicit ImagePageController(QWidget* parent = nullptr);

  // Exactly `links` when there are any, else the article's pictures.
  bool showMedia(Item* item, const QList<QUrl>& links, const QString& selectedLink,
                 const QList<ObjectID>& ids) override;
  Item* item() const override;
  // Pauses a playing media file.
  void stop() override;

  // The article's pictures, then its videos, starting at `selectedLink` when it
  // is one of them.
  void showArticle(Item* item, const QString& selectedLink);
  // Exactly these addresses from the first on; `ids` names each one's article.
  void showAddresses(const QStringList& addresses, const QList<ObjectID>& ids);

  int selectedIndex() const { return selectedIndex_; }
  int pageCount() const { return int(pages_.size()); }
  const QStringList& pages() const { return pages_; }
  QWidget* currentPage() const { return currentPage_; }
  PictureScrubber* scrubber() const { return scrubber_; }
  void setSelectedIndex(int index);
  void navigateForward() { setSelectedIndex(selectedIndex_ + 1); }
  void navigateBack() { setSelectedIndex(selectedIndex_ - 1); }

  // The first position of `selectedLink` in the list, else 0.
  static int startIndex(const QStringList& pictures, const QString& selectedLink);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showPages(const QStringList& pages, int start);
  // A page that plays its file rather than shows a picture.
  bool isPlayerPage(const QString& address) const;
  void showEmptyArticleMessage();

  QPointer<Item> item_;
  QStringList pages_;
  QList<ObjectID> ids_;
  QStringList videos_;  // the article's video enclosures among the pages
  QString link_;
  int selectedIndex_ = 0;
  QStackedLayout* stack_;
  QWidget* currentPage_ = nullptr;
  QPushButton* previousButton_;
  QPushButton* nextButton_;
  PictureScrubber* scrubber_;
};

}  // namespace tidewell
