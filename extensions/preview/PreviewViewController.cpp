/*
 * Shows one article of the search index: a lookup on the global thread pool, then its texts, then
 * an optional picture fetched through an ephemeral session. Each preparation takes a new number
 * from query_. Results come back to the main thread through queued calls and are applied only if
 * that number is still the latest and the widget still exists; otherwise the completion gets the
 * Cancelled error. The completion runs once per preparation: right after the texts when there is
 * no fetchable picture, or after the picture fetch ends.
 */
#include "extensions/preview/PreviewViewController.h"

#include "ui_PreviewViewController.h"

#include "extensions/preview/PreviewPicture.h"
#include "platform/net/UrlSession.h"
#include "platform/searchindex/SearchableIndex.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>

namespace tidewell {

namespace {

// Pictures are fitted into this box with their aspect ratio kept, scaled up or down.
constexpr int kPictureWidth = 480;
constexpr int kPictureHeight = 260;
constexpr qreal kCornerRadius = 5;

Error cancelled() {
  return Error(PreviewViewController::errorDomain(), PreviewViewController::Cancelled,
               QStringLiteral("The preview was closed or replaced before it was ready."));
}

// Runs the block on the main thread later, whatever happens to the preview.
void onMainThread(std::function<void()> block) {
  // Posting to the application object rather than the widget lets the block run even after the
  // widget is deleted, which is how a closed preview can still report its cancellation.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
}

// A present but empty text counts as missing.
QString textOr(const std::optional<QString>& text, const QString& fallback) {
  return text && !text->isEmpty() ? *text : fallback;
}

}  // namespace

QString PreviewViewController::errorDomain() {
  return QStringLiteral("PreviewViewController");
}

PreviewViewController::PreviewViewController(QWidget* parent)
    : PreviewViewController(SearchableIndex::defaultName(), parent) {}

PreviewViewController::PreviewViewController(const QString& indexName, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::PreviewViewController>()),
      session_(std::make_unique<UrlSession>(UrlSessionConfiguration::ephemeralConfiguration())),
      indexName_(indexName) {
  ui_->setupUi(this);
  ui_->imageField->hide();
  QFont title = ui_->titleField->font();
  title.setPointSizeF(title.pointSizeF() * 1.35);
  title.setBold(true);
  ui_->titleField->setFont(title);
  for (QLabel* secondary : {ui_->feedField, ui_->dateField})
    secondary->setForegroundRole(QPalette::PlaceholderText);
  ui_->descriptionArea->viewport()->setAutoFillBackground(false);
  ui_->descriptionPage->setAutoFillBackground(false);
}

PreviewViewController::~PreviewViewController() = default;

QLabel* PreviewViewController::titleField() const {
  return ui_->titleField;
}
QLabel* PreviewViewController::descriptionField() const {
  return ui_->descriptionField;
}
QLabel* PreviewViewController::dateField() const {
  return ui_->dateField;
}
QLabel* PreviewViewController::feedField() const {
  return ui_->feedField;
}
QLabel* PreviewViewController::imageField() const {
  return ui_->imageField;
}
// True only while the label is visible and holds a pixmap; showTexts clears and hides it, so this
// turns false once a new preparation's texts arrive.
bool PreviewViewController::showsPicture() const {
  return !ui_->imageField->isHidden() && !ui_->imageField->pixmap().isNull();
}

QString PreviewViewController::dateText(const QDateTime& date) {
  // Converted to UTC, so one instant reads the same on every machine.
  return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "));
}

void PreviewViewController::preparePreviewOfSearchableItem(const QString& identifier,
                                                           Completion completionHandler) {
  // Incremented before the work starts, so any earlier preparation still in flight compares
  // unequal in present and is cancelled.
  const quint64 query = ++query_;
  QPointer<PreviewViewController> guard(this);
  QThreadPool::globalInstance()->start(
      [guard, query, indexName = indexName_, identifier, completionHandler = std::move(completionHandler)] {
        // Runs off the main thread; lookUp is static and touches no member, and the lambda holds
        // its own copies of the index name and identifier.
        Lookup lookup = lookUp(indexName, identifier);
        onMainThread([guard, query, lookup = std::move(lookup), completionHandler] {
          if (!guard) {
            completionHandler(cancelled());
            return;
          }
          guard->present(query, lookup, completionHandler);
        });
      });
}

// The identifier is only ever a bound value, so quotes in it are just text.
// An index that does not exist yet finds nothing and is not made here.
PreviewViewController::Lookup PreviewViewController::lookUp(const QString& indexName,
                                                            const QString& identifier) {
  // An empty Lookup, with neither item nor error, is shown as an article without any texts.
  Lookup lookup;
  // Empty or longer than 4096 characters: not looked up, the same as not found.
  if (identifier.isEmpty() || identifier.size() > kMaximumIdentifierLength) return lookup;
  if (!QFileInfo::exists(SearchableIndex::pathForName(indexName))) return lookup;
  SearchableIndex index(indexName);
  lookup.item = index.item(identifier, &lookup.error);
  return lookup;
}

void PreviewViewController::present(quint64 query, const Lookup& lookup, Completion completionHandler) {
  // A newer preparation started since this one, so its result is dropped without touching the
  // view.
  if (query != query_) {
    completionHandler(cancelled());
    return;
  }
  // The error text replaces only the summary; title, feed, date and picture keep what the previous
  // preparation showed, and the completion gets no error.
  if (lookup.error) {
    ui_->descriptionField->setText(lookup.error->localizedDescription);
    completionHandler(std::nullopt);
    return;
  }
  // No article of that identifier: the texts of an article without any.
  showTexts(lookup.item ? lookup.item->attributeSet : SearchableItemAttributeSet());
  // The cameraOwner attribute carries the picture address; strict parsing leaves a malformed
  // address invalid, so isFetchable rejects it along with empty and non-web ones.
  const std::optional<QString> picture = lookup.item ? lookup.item->attributeSet.cameraOwner : std::nullopt;
  const QUrl pictureUrl(picture.value_or(QString()), QUrl::StrictMode);
  if (!PreviewPicture::isFetchable(pictureUrl)) {
    completionHandler(std::nullopt);
    return;
  }
  QPointer<PreviewViewController> guard(this);
  // The fetch callback runs on the network thread and only hops to the main thread; the query is
  // checked again there because another preparation may have begun during the download.
  PreviewPicture::fetch(*session_, pictureUrl,
                        [guard, query, completionHandler](const std::optional<QImage>& image) {
                          onMainThread([guard, query, image, completionHandler] {
                            if (!guard || query != guard->query_) {
                              completionHandler(cancelled());
                              return;
                            }
                            // A failed download or an unusable body leaves the picture hidden and
                            // still completes without an error.
                            if (image) guard->showPicture(*image);
                            completionHandler(std::nullopt);
                          });
                        });
}

void PreviewViewController::showTexts(const SearchableItemAttributeSet& attributes) {
  // Title falls back to "No title" and summary to "No content"; feed and date simply go empty and
  // are hidden below.
  ui_->titleField->setText(attributes.title.isEmpty() ? QStringLiteral("No title") : attributes.title);
  ui_->descriptionField->setText(textOr(attributes.contentDescription, QStringLiteral("No content")));
  ui_->feedField->setText(textOr(attributes.containerTitle, QString()));
  ui_->dateField->setText(attributes.contentCreationDate ? dateText(*attributes.contentCreationDate)
                                                         : QString());
  // An empty line would only leave a gap under the title.
  ui_->feedField->setVisible(!ui_->feedField->text().isEmpty());
  ui_->dateField->setVisible(!ui_->dateField->text().isEmpty());
  // Removes a picture left by an earlier preparation before this one's fetch begins.
  ui_->imageField->clear();
  ui_->imageField->hide();
  setWindowTitle(ui_->titleField->text());
}

void PreviewViewController::showPicture(const QImage& picture) {
  // Drawn in device pixels: a 960 x 540 picture fits the box as 462 x 260, and at ratio 2 the
  // pixmap is 924 x 520, so it stays sharp.
  const qreal ratio = devicePixelRatioF();
  const QSize shown = picture.size().scaled(kPictureWidth, kPictureHeight, Qt::KeepAspectRatio);
  QPixmap rounded(shown * ratio);
  rounded.setDevicePixelRatio(ratio);
  // The transparent fill lets the background show through the clipped corners.
  rounded.fill(Qt::transparent);
  QPainter painter(&rounded);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  QPainterPath corners;
  corners.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(shown)), kCornerRadius, kCornerRadius);
  painter.setClipPath(corners);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(shown)), picture);
  painter.end();
  ui_->imageField->setPixmap(rounded);
  ui_->imageField->show();
}

}  // namespace tidewell
