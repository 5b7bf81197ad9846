#include "reader/ReaderArticlePane.h"

#include "platform/web/IsolatedScripts.h"
#include "reader/FeedDetailsViewController.h"
#include "reader/FeedDetailsWebView.h"
#include "reader/ReaderViewButton.h"
#include "window/PaneFactory.h"
#include "window/ThemeColors.h"

#include <QPointer>

#include <QVBoxLayout>
#include <QWebEngineHistory>

namespace tidewell {

ReaderArticlePane::ReaderArticlePane(QWidget* parent)
    : ArticlePane(parent),
      controller_(new FeedDetailsViewController(this)),
      readerState_(new ReaderViewButton(this)) {
  // The button only carries the reader state for the windows' own toolbar.
  readerState_->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(controller_);
  connect(controller_, &FeedDetailsViewController::detailItemChanged, this, &ArticlePane::itemStateChanged);
  connect(controller_, &FeedDetailsViewController::pageLoaded, this, &ArticlePane::itemStateChanged);
  connect(controller_, &FeedDetailsViewController::openPictureViewer, this,
          [this](const ObjectID&, const QString& selectedLink) { emit picturesRequested(selectedLink); });
  connect(controller_, &FeedDetailsViewController::videosRequested, this, &ArticlePane::videosRequested);
  connect(controller_, &FeedDetailsViewController::viewOptionsChanged, this,
          &ArticlePane::viewOptionsChanged);
}

void ReaderArticlePane::showItem(Item* item) {
  if (item)
    controller_->showItem(item);
  else
    controller_->clear();
}

Item* ReaderArticlePane::currentItem() const {
  return controller_->currentItem();
}

QString ReaderArticlePane::currentHtml() const {
  return controller_->currentHtml();
}

void ReaderArticlePane::setReaderMode(bool reader) {
  controller_->toggleReader(reader);
}

bool ReaderArticlePane::readerAvailable() const {
  return controller_->updateReaderButton(readerState_);
}

void ReaderArticlePane::applyTheme(const ThemeColors& colors) {
  controller_->setPageBackground(colors.articlePaneBackground);
  controller_->setTheme();
}

bool ReaderArticlePane::showsVideo() const {
  return controller_->youtubeActive();
}

void ReaderArticlePane::showFeedArticle(Item* item) {
  controller_->showFeedArticle(item);
}

void ReaderArticlePane::showWebsite(bool focus) {
  controller_->showWebsite(focus);
}

QUrl ReaderArticlePane::pageUrl() const {
  const auto* view = controller_->webView();
  return view ? view->url() : QUrl();
}

QString ReaderArticlePane::pageTitle() const {
  const auto* view = controller_->webView();
  return view ? view->title() : QString();
}

bool ReaderArticlePane::canGoBack() const {
  const auto* view = controller_->webView();
  return view && view->history()->canGoBack();
}

void ReaderArticlePane::goBack() {
  if (auto* view = controller_->webView()) view->back();
}

void ReaderArticlePane::goForward() {
  if (auto* view = controller_->webView()) view->forward();
}

void ReaderArticlePane::stop() {
  if (auto* view = controller_->webView()) view->stop();
}

bool ReaderArticlePane::leaveLinkedPage() {
  return controller_->leaveLinkedPage();
}

void ReaderArticlePane::setEscapeLeftToWindow(bool leftToWindow) {
  controller_->setEscapeLeftToWindow(leftToWindow);
}

QWidget* ReaderArticlePane::focusTarget() {
  if (auto* view = controller_->webView()) return view;
  return controller_;
}

void ReaderArticlePane::askScrollsFurther(std::function<void(bool further)> answer) {
  FeedDetailsWebView* view = controller_->webView();
  if (!view) return;
  // More than 80 points below the pane: the article pages on before the list moves.
  const QString test = QStringLiteral("(document.body.scrollHeight > window.innerHeight + 80)");
  QPointer<ReaderArticlePane> self(this);
  view->page()->runJavaScript(test, IsolatedScripts::kWorld, [self, answer](const QVariant& result) {
    if (self) answer(result.typeId() == QMetaType::Bool && result.toBool());
  });
}

void ReaderArticlePane::pageDown() {
  FeedDetailsWebView* view = controller_->webView();
  if (!view) return;
  view->setFocus();
  view->replayKey(Qt::Key_Space, Qt::NoModifier);
}

void ReaderArticlePane::install() {
  PaneFactory::shared().article = [](QWidget* parent) -> ArticlePane* {
    return new ReaderArticlePane(parent);
  };
}

}  // namespace tidewell
