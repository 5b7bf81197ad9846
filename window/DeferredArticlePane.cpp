#include "window/DeferredArticlePane.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tidewell {

DeferredArticlePane::DeferredArticlePane(Maker make, QWidget* parent)
    : ArticlePane(parent),
      make_(std::move(make)),
      empty_(new QLabel(QStringLiteral("No article selected"), this)) {
  setObjectName(QStringLiteral("articlePane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // As the real pane's empty page has it: grey, centred, below the top edge.
  empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  empty_->setContentsMargins(0, 16, 0, 0);
  empty_->setAutoFillBackground(true);
  empty_->setBackgroundRole(QPalette::Base);
  layout->addWidget(empty_);
  empty_->installEventFilter(this);
}

void DeferredArticlePane::paintEmpty(const ThemeColors& colors) {
  ThemeColors::applyBackground(empty_, colors.articlePaneBackground);
  // The grey of the real pane's empty page, light or dark.
  QPalette palette = empty_->palette();
  palette.setColor(QPalette::Text, colors.articlePaneBackground.lightness() < 128 ? QColor(0x8a, 0x8a, 0x8a)
                                                                                  : QColor(Qt::gray));
  empty_->setPalette(palette);
}

ArticlePane* DeferredArticlePane::load() {
  if (real_ || failed_) return real_;
  real_ = make_ ? make_(this) : nullptr;
  if (!real_) {
    // The loader has said why on the standard error and in the log; the pane
    // says what it means for the reader and stays empty.
    failed_ = true;
    empty_->setText(QStringLiteral("Articles cannot be shown: the article view could not be loaded."));
    empty_->setWordWrap(true);
    return nullptr;
  }
  connect(real_, &ArticlePane::itemStateChanged, this, &ArticlePane::itemStateChanged);
  connect(real_, &ArticlePane::picturesRequested, this, &ArticlePane::picturesRequested);
  connect(real_, &ArticlePane::videosRequested, this, &ArticlePane::videosRequested);
  connect(real_, &ArticlePane::viewOptionsChanged, this, &ArticlePane::viewOptionsChanged);
  if (theme_) real_->applyTheme(*theme_);
  real_->setEscapeLeftToWindow(escapeLeftToWindow_);
  // Made ahead, it waits behind the empty text: showing its own empty page would
  // start the web engine before anyone reads an article.
  real_->hide();
  return real_;
}

ArticlePane* DeferredArticlePane::reveal() {
  if (!load() || !empty_) return real_;
  // The layout hands back the empty text's item, which is ours to delete.
  delete layout()->replaceWidget(empty_, real_);
  delete empty_;
  empty_ = nullptr;
  real_->show();
  if (hasFocus()) real_->focusTarget()->setFocus();
  return real_;
}

bool DeferredArticlePane::eventFilter(QObject* watched, QEvent* event) {
  // The empty pane's text covers the whole pane, so its paint is the pane's.
  if (watched == empty_ && event->type() == QEvent::Paint && !loadQueued_) {
    loadQueued_ = true;
    // Behind the paint pass this event belongs to.
    QPointer<DeferredArticlePane> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->load();
    });
  }
  return ArticlePane::eventFilter(watched, event);
}

void DeferredArticlePane::showItem(Item* item) {
  // Clearing the empty text leaves it as it is.
  if (!item && empty_) return;
  if (ArticlePane* pane = reveal()) pane->showItem(item);
}

Item* DeferredArticlePane::currentItem() const {
  return real_ ? real_->currentItem() : nullptr;
}

QString DeferredArticlePane::currentHtml() const {
  return real_ ? real_->currentHtml() : QString();
}

void DeferredArticlePane::setReaderMode(bool reader) {
  if (real_) real_->setReaderMode(reader);
}

bool DeferredArticlePane::readerAvailable() const {
  return real_ && real_->readerAvailable();
}

bool DeferredArticlePane::showsVideo() const {
  return real_ && real_->showsVideo();
}

void DeferredArticlePane::applyTheme(const ThemeColors& colors) {
  theme_ = colors;
  if (real_) real_->applyTheme(colors);
  if (empty_) paintEmpty(colors);
}

void DeferredArticlePane::showFeedArticle(Item* item) {
  if (!item && empty_) return;
  if (ArticlePane* pane = reveal()) pane->showFeedArticle(item);
}

void DeferredArticlePane::showWebsite(bool focus) {
  if (real_) real_->showWebsite(focus);
}

QUrl DeferredArticlePane::pageUrl() const {
  return real_ ? real_->pageUrl() : QUrl();
}

QString DeferredArticlePane::pageTitle() const {
  return real_ ? real_->pageTitle() : QString();
}

bool DeferredArticlePane::canGoBack() const {
  return real_ && real_->canGoBack();
}

void DeferredArticlePane::goBack() {
  if (real_) real_->goBack();
}

void DeferredArticlePane::goForward() {
  if (real_) real_->goForward();
}

void DeferredArticlePane::stop() {
  if (real_) real_->stop();
}

void DeferredArticlePane::print(QPrinter& printer) {
  if (real_)
    real_->print(printer);
  else
    ArticlePane::print(printer);
}

QWidget* DeferredArticlePane::focusTarget() {
  return real_ && !empty_ ? real_->focusTarget() : this;
}

bool DeferredArticlePane::leaveLinkedPage() {
  return real_ && real_->leaveLinkedPage();
}

void DeferredArticlePane::setEscapeLeftToWindow(bool leftToWindow) {
  escapeLeftToWindow_ = leftToWindow;
  if (real_) real_->setEscapeLeftToWindow(leftToWindow);
}

}  // namespace tidewell
