/*
 * Shows one article in a read-only text browser as escaped HTML built from its title, feed title,
 * local date and summary, and records which form was last asked for. The pane keeps only the
 * article's object ID. currentItem and showsVideo look that ID up again in the shared managed
 * object context on each call. Each showItem call, with an article or with none, resets the
 * recorded form to "as configured" and emits itemStateChanged.
 */
#include "tests/support/panes/PlaceholderArticlePane.h"

#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"

#include <QLocale>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace tidewell {

PlaceholderArticlePane::PlaceholderArticlePane(QWidget* parent)
    : ArticlePane(parent), browser_(new QTextBrowser(this)) {
  setObjectName(QStringLiteral("articlePane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  browser_->setFrameShape(QFrame::NoFrame);
  // Clicked links are not opened by the browser itself, so the built article page stays in place.
  browser_->setOpenLinks(false);
  browser_->document()->setDocumentMargin(24);
}

void PlaceholderArticlePane::showItem(Item* item) {
  // A null item clears the stored ID, which makes currentItem return null and readerAvailable
  // false.
  item_ = item ? item->objectID() : ObjectID();
  shownForm_ = QStringLiteral("as configured");
  if (!item) {
    html_.clear();
    browser_->clear();
    emit itemStateChanged();
    return;
  }
  // Feed text is never rendered as markup here: it is reduced to plain text and escaped.
  const QString summary = QTextDocumentFragment::fromHtml(item->summary().value_or(QString())).toPlainText();
  const QString feed = item->itemChannel() ? item->itemChannel()->title().value_or(QString()) : QString();
  // A missing date leaves that part of the grey line empty, so it reads "Feed · ".
  const QString date = item->date() ? QLocale().toString(item->date()->toLocalTime(),
                                                         QStringLiteral("dddd d MMMM yyyy, HH:mm"))
                                    : QString();
  // Every part is HTML-escaped before it goes into the template. Newlines in the summary become
  // <br>, so plain-text paragraphs keep their breaks. A missing title shows as "No title".
  html_ = QStringLiteral("<h1>%1</h1><p style='color:gray'>%2 · %3</p><p>%4</p>")
              .arg(item->title().value_or(QStringLiteral("No title")).toHtmlEscaped(), feed.toHtmlEscaped(),
                   date.toHtmlEscaped(),
                   summary.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
  browser_->setHtml(html_);
  emit itemStateChanged();
}

Item* PlaceholderArticlePane::currentItem() const {
  if (item_.isNull()) return nullptr;
  return qobject_cast<Item*>(CoreDataStackManager::shared().managedObjectContext()->existingObject(item_));
}

bool PlaceholderArticlePane::showsVideo() const {
  const Item* item = currentItem();
  // Only a link containing the watch-page path counts; any other link, or no current article,
  // gives false.
  return item && item->link().value_or(QString()).contains(QLatin1String("youtube.com/watch?v="));
}

void PlaceholderArticlePane::applyTheme(const ThemeColors& colors) {
  ThemeColors::applyBackground(browser_, colors.articlePaneBackground);
}

QWidget* PlaceholderArticlePane::focusTarget() {
  return browser_;
}

}  // namespace tidewell
