/*
 * Shows a list of addresses one page at a time in a stacked layout, with back and forward buttons
 * and a PictureScrubber strip of thumbnails. showMedia picks either explicit links, through
 * showAddresses with one article id per page, or an article's pictures and videos, through
 * showArticle. Both paths end in showPages, which stores the list, feeds the scrubber and selects
 * the start page. setSelectedIndex is the one place that replaces the page widget, building a
 * player page or a picture page for the chosen address. Keys: Escape closes, Left goes back or
 * closes on the first page, Right goes forward.
 */
#include "reader/ImagePageController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "reader/ImagePlayController.h"
#include "reader/ImageViewController.h"
#include "reader/PictureScrubber.h"
#include "store/ArticlePresentation.h"
#include "store/Item.h"
#include "store/TextFunctions.h"

namespace tidewell {

ImagePageController::ImagePageController(QWidget* parent)
    : MediaViewerPane(parent),
      stack_(new QStackedLayout),
      previousButton_(new QPushButton(this)),
      nextButton_(new QPushButton(this)),
      scrubber_(new PictureScrubber(this)) {
  previousButton_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  nextButton_->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  setObjectName(QStringLiteral("picturesViewer"));
  previousButton_->setObjectName(QStringLiteral("previousPicture"));
  nextButton_->setObjectName(QStringLiteral("nextPicture"));
  previousButton_->setFlat(true);
  nextButton_->setFlat(true);
  // The keys stay with the viewer: arrows page, Escape closes.
  previousButton_->setFocusPolicy(Qt::NoFocus);
  nextButton_->setFocusPolicy(Qt::NoFocus);
  previousButton_->setToolTip(tr("Previous picture"));
  nextButton_->setToolTip(tr("Next picture"));
  auto* row = new QHBoxLayout;
  row->addWidget(previousButton_);
  row->addLayout(stack_, 1);
  row->addWidget(nextButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row, 1);
  layout->addWidget(scrubber_);
  connect(previousButton_, &QPushButton::clicked, this, &ImagePageController::navigateBack);
  connect(nextButton_, &QPushButton::clicked, this, &ImagePageController::navigateForward);
  // A thumbnail choice takes the same path as the buttons, with the same range and same-index
  // checks.
  connect(scrubber_, &PictureScrubber::pageChosen, this, &ImagePageController::setSelectedIndex);
  // StrongFocus lets keyPressEvent receive the arrow and Escape keys.
  setFocusPolicy(Qt::StrongFocus);
}

int ImagePageController::startIndex(const QStringList& pictures, const QString& selectedLink) {
  if (selectedLink.isEmpty()) return 0;
  // indexOf gives -1 when the link is absent, which becomes 0. For ["a","b"], "b" gives 1 and "c"
  // gives 0.
  return std::max<int>(0, int(pictures.indexOf(selectedLink)));
}

bool ImagePageController::showMedia(Item* item, const QList<QUrl>& links, const QString& selectedLink,
                                    const QList<ObjectID>& ids) {
  // Non-empty links take precedence over the article's own pictures, and selectedLink is not used
  // then. The item is kept only for item().
  if (!links.isEmpty()) {
    item_ = item;
    QStringList addresses;
    for (const QUrl& link : links) addresses << link.toString();
    showAddresses(addresses, ids);
    return true;
  }
  // With neither links nor an article, nothing is shown and the caller gets false.
  if (!item) return false;
  showArticle(item, selectedLink);
  return true;
}

Item* ImagePageController::item() const {
  return item_;
}

void ImagePageController::stop() {
  // Only a player page is paused; a picture page is left as it is.
  if (auto* player = qobject_cast<ImagePlayController*>(currentPage_)) player->player()->pause();
}

void ImagePageController::hideEvent(QHideEvent* event) {
  // A file playing on a page the window has put away would go on playing; a
  // minimised window (a hide from the system) keeps playing, as players do.
  if (!event->spontaneous()) stop();
  MediaViewerPane::hideEvent(event);
}

void ImagePageController::showArticle(Item* item, const QString& selectedLink) {
  item_ = item;
  ids_.clear();
  // The article's address is the base that relative page addresses resolve against.
  link_ = item ? item->link().value_or(QString()) : QString();
  QStringList pages = item ? StorageCommon::imageURLs(*item) : QStringList();
  videos_ = item ? StorageCommon::videoURLs(*item) : QStringList();
  // Videos follow the pictures, and one already listed as a picture is not added twice.
  for (const QString& video : std::as_const(videos_))
    if (!pages.contains(video)) pages << video;
  // With nothing to show, a message appears and the viewer closes once it is dismissed.
  if (pages.isEmpty()) return showEmptyArticleMessage();
  int start = startIndex(pages, selectedLink);
  // The page may name the address as resolved against the article.
  if (start == 0 && !selectedLink.isEmpty() && !pages.contains(selectedLink)) {
    const auto selected = ImageViewController::resolveAddress(selectedLink, link_);
    // An unresolvable selected link skips the loop, and the viewer starts at 0.
    for (int index = 0; selected && index < pages.size(); ++index)
      if (ImageViewController::resolveAddress(pages.at(index), link_) == selected) {
        start = index;
        break;
      }
  }
  showPages(pages, start);
}

bool ImagePageController::isPlayerPage(const QString& address) const {
  return StorageCommon::isMediaFileURL(address) || videos_.contains(address);
}

void ImagePageController::showAddresses(const QStringList& addresses, const QList<ObjectID>& ids) {
  ids_ = ids;
  // No article base applies here, and with videos_ empty only media-file addresses become player
  // pages.
  link_.clear();
  videos_.clear();
  showPages(addresses, 0);
}

void ImagePageController::showPages(const QStringList& pages, int start) {
  pages_ = pages;
  QList<QUrl> thumbnails;
  QList<bool> players;
  for (const QString& page : pages) {
    const auto url = ImageViewController::resolveAddress(page, link_);
    // An address that cannot be resolved goes to the scrubber as a plain URL of its text.
    thumbnails << url.value_or(QUrl(page));
    players << isPlayerPage(page);
  }
  scrubber_->setPictures(thumbnails, players);
  // Resetting to -1 forces a rebuild even when start equals the previous index.
  selectedIndex_ = -1;
  setSelectedIndex(start);
}

void ImagePageController::setSelectedIndex(int index) {
  // Out-of-range indexes are ignored, so navigateBack on the first page and navigateForward on the
  // last do nothing. Reselecting the current page does not rebuild it.
  if (index < 0 || index >= pages_.size() || index == selectedIndex_) return;
  selectedIndex_ = index;
  if (currentPage_) {
    stack_->removeWidget(currentPage_);
    currentPage_->deleteLater();
  }
  const QString address = pages_.at(index);
  if (isPlayerPage(address)) {
    auto* player = new ImagePlayController(this);
    // An unresolvable address gives an empty string, which the player rejects, so that page has
    // nothing to play.
    player->setAddress(ImageViewController::resolveAddress(address, link_).value_or(QUrl()).toString());
    currentPage_ = player;
  } else {
    auto* picture = new ImageViewController(this);
    // The arrow keys page through the pictures rather than scroll one.
    picture->setFocusPolicy(Qt::NoFocus);
    picture->setLink(link_);
    // ids_ is empty for an article, and a short ids list leaves later pages without an article.
    if (index < ids_.size()) picture->setArticle(ids_.at(index));
    connect(picture, &ImageViewController::openArticle, this, &ImagePageController::openArticle);
    picture->setAddress(address);
    currentPage_ = picture;
  }
  stack_->addWidget(currentPage_);
  stack_->setCurrentWidget(currentPage_);
  previousButton_->setEnabled(index > 0);
  // For 3 pages at index 2, next is disabled; at index 0, previous is disabled.
  nextButton_->setEnabled(index < pages_.size() - 1);
  scrubber_->selectPage(index);
}

void ImagePageController::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      emit closeRequested();
      return;
    case Qt::Key_Left:
      // Left on the first page leaves the viewer rather than doing nothing.
      if (selectedIndex_ == 0)
        emit closeRequested();
      else
        navigateBack();
      return;
    case Qt::Key_Right:
      navigateForward();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void ImagePageController::showEmptyArticleMessage() {
  // The old page list is dropped so navigation has nothing left to select.
  pages_.clear();
  auto* box = new QMessageBox(QMessageBox::Warning, tr("Could not extract any images"),
                              tr("Could not extract any images"), QMessageBox::Ok, this);
  box->setInformativeText(tr("If the article does show pictures, please tell us which article it is."));
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The message is window-modal and open() does not block. Whichever way it ends, finished closes
  // the viewer.
  box->setWindowModality(Qt::WindowModal);
  connect(box, &QMessageBox::finished, this, &ImagePageController::closeRequested);
  box->open();
}

}  // namespace tidewell
