// The entry of the article-view module (window/ArticleViewModule.h).
#include "platform/web/ArticleSchemeHandler.h"
#include "platform/web/WebProfiles.h"
#include "reader/ImagePageController.h"
#include "reader/ReaderArticlePane.h"
#include "reader/TwitterTweetController.h"
#include "reader/VideoViewController.h"
#include "window/ArticleViewModule.h"

#include <QQuickWindow>

namespace {

using namespace tidewell;

ArticlePane* makeArticlePane(QWidget* parent) {
  return new ReaderArticlePane(parent);
}

void showTweetPopup(const QUrl& url, QWidget* window) {
  (new TwitterTweetController(url, window))->open();
}

// Live pages keep what sites store on disk; private pages keep it until the
// program ends. Article and extraction pages never keep cookies of their own.
void removeWebData(const std::function<void(std::optional<QString> failure)>& done) {
  WebProfiles::removeBrowsingData(done);
}

MediaViewerPane* makePictureViewer(QWidget* parent) {
  return new ImagePageController(parent);
}

MediaViewerPane* makeVideoView(QWidget* parent) {
  return new VideoViewController(parent);
}

const ArticleViewModule module{makeArticlePane, showTweetPopup, removeWebData, makePictureViewer,
                               makeVideoView};

}  // namespace

extern "C" Q_DECL_EXPORT const ArticleViewModule* tidewell_article_view_module() {
  // What a program linking the engine has done before its application object
  // existed: the article pages' schemes become known before the engine starts,
  // and the engine's Qt Quick views draw with OpenGL, in the context the loader
  // shared.
  ArticleSchemeHandler::registerScheme();
  if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGLRhi)
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
  return &module;
}
