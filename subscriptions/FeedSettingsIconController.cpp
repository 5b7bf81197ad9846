/*
 * Runs the icon picker. setChannel clears the list, bumps the search counter and asks IconManager
 * for candidate addresses. Only answers that still carry the current counter reach
 * handleIconCandidates. There each address is downloaded through UrlSession, or rendered by
 * IconManager when it ends in .svg, then decoded and filtered by acceptsIcon. Each usable picture
 * is posted back to acceptIcon, which appends it to icons_ and to the list together, so a list row
 * always indexes icons_. A click hands that row to applyIcon.
 */
#include "subscriptions/FeedSettingsIconController.h"

#include "mutations/MutationUpdateFeed.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlSession.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/IconManager.h"
#include "refresh/IconPicture.h"
#include "refresh/IconRequests.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/NotificationNames.h"

#include <QListWidget>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tidewell {

FeedSettingsIconController::FeedSettingsIconController(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Icon"));
  auto* layout = new QVBoxLayout(this);
  progress_ = new QProgressBar(this);
  // A range of 0 to 0 makes Qt show a busy indicator rather than a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setVisible(false);
  list_ = new QListWidget(this);
  list_->setIconSize(QSize(32, 32));
  layout->addWidget(progress_);
  layout->addWidget(list_);
  resize(160, 240);
  // The clicked row doubles as the index into icons_, which holds only because rows and icons_ are
  // appended and cleared together.
  connect(list_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { applyIcon(list_->row(item)); });
}

FeedSettingsIconController::~FeedSettingsIconController() = default;

bool FeedSettingsIconController::acceptsIcon(const QImage& image) {
  // A 32 by 32 picture passes because 32 is at most 44.8. A 64 by 32 picture fails because 64
  // exceeds 44.8. Any picture 10 pixels wide or narrower fails.
  return !image.isNull() && image.width() > 10 && image.width() <= 1.4 * image.height();
}

void FeedSettingsIconController::setChannel(Channel* channel) {
  channel_ = channel;
  icons_.clear();
  list_->clear();
  // The counter moves before the null check, so even clearing the channel invalidates answers
  // still pending for the previous feed.
  const quint64 search = ++search_;
  if (!channel) return;
  progress_->setVisible(true);
  // The guarded pointer turns null if the dialog is destroyed before the candidates arrive, and
  // the reply is then ignored.
  QPointer<FeedSettingsIconController> self(this);
  IconManager::shared().iconCandidates(*channel, [self, search](const QStringList& addresses) {
    MainQueue::async([self, search, addresses] {
      if (self && self->search_ == search) self->handleIconCandidates(addresses);
    });
  });
}

void FeedSettingsIconController::handleIconCandidates(const QStringList& addresses) {
  progress_->setVisible(false);
  // Captured per download, so a picture that arrives after another setChannel is dropped in
  // acceptIcon.
  const quint64 search = search_;
  QPointer<FeedSettingsIconController> self(this);
  auto deliver = [self, search](const QUrl& url, const std::optional<QByteArray>& bytes) {
    if (!bytes) return;
    // Decoded off the main thread, with the picture-size cap against bombs.
    const std::optional<QImage> image = IconPicture::decode(*bytes);
    if (!image || !acceptsIcon(*image)) return;
    MainQueue::async([self, search, url, picture = *image] {
      if (self) self->acceptIcon(url, picture, search);
    });
  };
  for (const QString& address : addresses) {
    const QUrl url(address);
    // Relative or host-less addresses cannot be fetched and are passed over.
    if (!url.isValid() || url.host().isEmpty()) continue;
    // The suffix check ignores case. Vector icons come back as bytes from IconManager and then
    // take the same decode and filter path as downloaded ones.
    if (address.toLower().endsWith(QLatin1String(".svg"))) {
      IconManager::shared().renderVectorIcon(
          address, [deliver, url](const std::optional<QByteArray>& bytes) { deliver(url, bytes); });
      continue;
    }
    UrlRequest request(url);
    request.setMaximumBodyBytes(IconRequests::kMaximumPictureBytes);
    UrlSession::shared().dataTask(request, [deliver, url](const UrlResponse& response, const QByteArray& body,
                                                          const std::optional<NetError>& error) {
      // A failed, non-200 or empty reply adds nothing to the list.
      if (error || response.statusCode() != 200 || body.isEmpty()) return;
      deliver(url, body);
    });
  }
}

void FeedSettingsIconController::acceptIcon(const QUrl& url, const QImage& image, quint64 search) {
  if (search != search_) return;
  icons_.push_back({url, image});
  auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(image)),
                                   QStringLiteral("%1 x %2").arg(image.width()).arg(image.height()), list_);
  // The feed's current icon is preselected only while nothing is selected yet, so a later
  // duplicate address cannot move the selection.
  if (channel_ && channel_->icon() && url.toString(QUrl::FullyEncoded) == *channel_->icon() &&
      list_->selectedItems().isEmpty())
    list_->setCurrentItem(item);
}

int FeedSettingsIconController::selectedRow() const {
  return list_->currentRow();
}

void FeedSettingsIconController::applyIcon(int row) {
  // currentRow is -1 when nothing is selected, and that case returns here.
  if (row < 0 || row >= static_cast<int>(icons_.size()) || !channel_) return;
  const Icon& icon = icons_[static_cast<size_t>(row)];
  channel_->setFavicon(icon.image);
  // The favicon changes locally either way; the change is queued for the server only when the feed
  // has a guid.
  if (const std::optional<QString> guid = channel_->guid())
    SyncManager::shared().serviceQueue().addOperation(std::make_shared<MutationUpdateFeed>(
        *guid, QStringLiteral("icon"), QVariant(icon.url.toString(QUrl::FullyEncoded)), false));
  NotificationCenter::defaultCenter().post(NotificationName::themeChanged);
}

}  // namespace tidewell
