/*
 * Stands in for a picture or video viewer by writing, in a centred plain-text label, what would be
 * shown: the kind given at construction, the article's title and one link. The article is kept as
 * an object ID, and item() looks it up again in the shared context. The ID list passed to
 * showMedia is ignored.
 */
#include "tests/support/panes/PlaceholderMediaViewer.h"

#include "store/CoreDataStackManager.h"
#include "store/Item.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tidewell {

PlaceholderMediaViewer::PlaceholderMediaViewer(const QString& kind, QWidget* parent)
    : MediaViewerPane(parent), kind_(kind), label_(new QLabel(this)) {
  // The object name comes from the kind, so "Pictures" gives "picturesViewer".
  setObjectName(kind.toLower() + QStringLiteral("Viewer"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  label_->setAlignment(Qt::AlignCenter);
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0x10, 0x10, 0x10));
  palette.setColor(QPalette::WindowText, QColor(0xdd, 0xdd, 0xdd));
  setPalette(palette);
}

bool PlaceholderMediaViewer::showMedia(Item* item, const QList<QUrl>& links, const QString& selectedLink,
                                       const QList<ObjectID>&) {
  item_ = item ? item->objectID() : ObjectID();
  QString text = kind_;
  if (item) text += QStringLiteral("\n") + item->title().value_or(QString());
  // The selected link wins over the list; with neither, only the kind and the title are shown.
  if (!selectedLink.isEmpty())
    text += QStringLiteral("\n") + selectedLink;
  else if (!links.isEmpty())
    text += QStringLiteral("\n") + links.first().toString();
  label_->setText(text);
  // Returns success when there was an article or at least one link, so a call with neither returns
  // false.
  return item || !links.isEmpty();
}

Item* PlaceholderMediaViewer::item() const {
  if (item_.isNull()) return nullptr;
  return qobject_cast<Item*>(CoreDataStackManager::shared().managedObjectContext()->existingObject(item_));
}

}  // namespace tidewell
