#pragma once

#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QUrl>

#include <optional>

#include "platform/objectstore/ObjectID.h"

namespace tidewell {

// One picture page of the picture viewer: downloads and shows the picture,
// with commands to open or copy it or its address.
class ImageViewController : public QScrollArea {
  Q_OBJECT

 public:
  explicit ImageViewController(QWidget* parent = nullptr);

  // The article's address, the base of relative picture addresses.
  void setLink(const QString& link) { link_ = link; }
  // The article of the picture, when the viewer shows the timeline's pictures.
  void setArticle(const std::optional<ObjectID>& id) { id_ = id; }
  void setAddress(const QString& address);
  const QString& address() const { return address_; }
  const std::optional<ObjectID>& article() const { return id_; }
  bool showsPicture() const { return showsPicture_; }

  // The address to fetch: decoded, resolved against the article, repaired;
  // none when it names no web address.
  static std::optional<QUrl> resolveAddress(const QString& text, const QString& link);
  // The size a picture shows at on a page: its own when it fits, else scaled
  // down to fit, its proportions kept. Never larger than its own.
  static QSize fittedSize(const QSize& picture, const QSize& page);

 signals:
  void openArticle(const ObjectID& id);
  void pictureShown(bool available);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showNotAvailable();
  void showFitted();

  QLabel* picture_;
  QImage image_;  // the picture as downloaded; the page shows it fitted
  QString link_;
  QString address_;
  std::optional<ObjectID> id_;
  bool showsPicture_ = false;
};

}  // namespace tidewell
