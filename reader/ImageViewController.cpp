/*
 * Shows one downloaded picture, scaled down to the page, in a scroll area holding a label.
 * setAddress resolves the address against the article link, so setLink must come before it. It
 * then loads the picture through PictureLoader and keeps the full image. showFitted rescales that
 * image on every resize. The context menu opens the article or the picture, or copies the address
 * or the image.
 */
#include "reader/ImageViewController.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>

#include "platform/desktop/Workspace.h"
#include "platform/text/UrlRules.h"
#include "reader/NavigationPolicy.h"
#include "store/TextFunctions.h"
#include "window/PictureLoader.h"

namespace tidewell {

ImageViewController::ImageViewController(QWidget* parent) : QScrollArea(parent), picture_(new QLabel(this)) {
  picture_->setAlignment(Qt::AlignCenter);
  setWidget(picture_);
  setWidgetResizable(true);
  setAlignment(Qt::AlignCenter);
  setFrameShape(QFrame::NoFrame);
  // The picture is fitted to the page, so there is never anything to scroll to.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QSize ImageViewController::fittedSize(const QSize& picture, const QSize& page) {
  // Empty sizes come back unchanged.
  if (picture.isEmpty() || page.isEmpty()) return picture;
  if (picture.width() <= page.width() && picture.height() <= page.height()) return picture;
  // A 4000x2000 picture on a 1000x800 page gives 1000x500. expandedTo keeps at least one pixel:
  // 10000x1 on a 100x100 page scales to 100x0 and becomes 100x1.
  return picture.scaled(page, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

void ImageViewController::showFitted() {
  if (image_.isNull()) return;
  const qreal ratio = devicePixelRatioF();
  // Sizes are in device pixels; the pixmap's ratio then shows it at logical size, sharp on a 2x
  // display.
  const QSize page = viewport()->size() * ratio;
  const QSize size = fittedSize(image_.size(), page);
  QPixmap pixmap = QPixmap::fromImage(
      size == image_.size() ? image_ : image_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  pixmap.setDevicePixelRatio(ratio);
  picture_->setPixmap(pixmap);
}

void ImageViewController::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  showFitted();
}

std::optional<QUrl> ImageViewController::resolveAddress(const QString& text, const QString& link) {
  const QString decoded = htmlDecodedPlainText(text);
  std::optional<QUrl> url = UrlRules::url(decoded);
  // A result with no host, such as a relative path, is resolved against the article link; with no
  // usable link it becomes none.
  if (!url || url->host().isEmpty()) {
    const auto base = UrlRules::url(link);
    url = base ? UrlRules::url(decoded, *base) : std::nullopt;
  }
  if (!url) {
    // As a last try, the percent-decoded text goes to addressFromText.
    const QString unescaped = UrlRules::removingPercentEncoding(text).value_or(text);
    if (const auto encoded = UrlRules::addressFromText(unescaped)) url = UrlRules::url(*encoded);
  }
  // Only web addresses come back; anything else yields none.
  if (!url || !NavigationPolicy::isWebAddress(*url)) return std::nullopt;
  return url;
}

void ImageViewController::setAddress(const QString& address) {
  address_ = address;
  // Cleared first so Copy Picture stays disabled until this address has loaded.
  showsPicture_ = false;
  const auto url = resolveAddress(address, link_);
  if (!url) return showNotAvailable();
  picture_->setText(tr("Loading…"));
  PictureLoader::load(*url, this, [this](const std::optional<QImage>& image) {
    if (!image) return showNotAvailable();
    image_ = *image;
    showFitted();
    showsPicture_ = true;
    emit pictureShown(true);
  });
}

void ImageViewController::showNotAvailable() {
  // Clearing the image stops a later resize from redrawing an old picture.
  image_ = QImage();
  const QIcon missing = QIcon::fromTheme(QStringLiteral("image-missing"));
  if (!missing.isNull())
    picture_->setPixmap(missing.pixmap(96, 96));
  else
    picture_->setText(tr("Picture not available"));
  emit pictureShown(false);
}

void ImageViewController::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Open Article appears only when an article was set for this picture.
  if (id_) {
    const ObjectID id = *id_;
    menu->addAction(tr("Open Article"), this, [this, id] { emit openArticle(id); });
    menu->addSeparator();
  }
  menu->addAction(tr("Open Picture in Browser"), this, [this] {
    // The address is resolved again when chosen, and one that does not resolve opens nothing.
    if (const auto url = resolveAddress(address_, link_)) Workspace::openUrl(*url);
  });
  // Copies the address as given, not as resolved.
  menu->addAction(tr("Copy Picture Address"), this,
                  [this] { QGuiApplication::clipboard()->setText(address_); });
  QAction* copy = menu->addAction(tr("Copy Picture"), this,
                                  [this] { QGuiApplication::clipboard()->setImage(image_); });
  copy->setEnabled(showsPicture_);
  menu->popup(event->globalPos());
}

}  // namespace tidewell
