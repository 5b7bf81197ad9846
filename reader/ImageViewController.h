#pragma once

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

 signals:
  void openArticle(const ObjectID& id);
  void pictureShown(bool available);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void showNotAvailable();

  QLabel* picture_;
  QString link_;
  QString address_;
  std::optional<ObjectID> id_;
  bool showsPicture_ = false;
};

}  // namespace tidewell
