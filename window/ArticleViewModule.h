#pragma once

#include <QString>

#include <functional>
#include <optional>

class QUrl;
class QWidget;

namespace tidewell {

class ArticlePane;
class MediaViewerPane;

// What the article-view module gives the program. The module holds everything
// that needs the web engine or the media player (the article pane, the tweet
// popover, the picture viewer and the video view), so that the
// program's first start neither loads the engine's libraries nor makes the
// OpenGL context the engine shares with every window; it is loaded once the main
// window has painted (see app/wiring/ArticleViewLoader.h).
struct ArticleViewModule {
  ArticlePane* (*makeArticlePane)(QWidget* parent);
  void (*showTweetPopup)(const QUrl& url, QWidget* window);
  // Deletes all the in-app browser keeps (cache, cookies, local storage,
  // IndexedDB); `done` hears, once it is gone, what went wrong or nothing. On
  // the main thread.
  void (*removeWebData)(const std::function<void(std::optional<QString> failure)>& done);
  MediaViewerPane* (*makePictureViewer)(QWidget* parent);
  MediaViewerPane* (*makeVideoView)(QWidget* parent);
};

}  // namespace tidewell

// The module's one exported entry; the program looks it up by this name.
#define TIDEWELL_ARTICLE_VIEW_ENTRY "tidewell_article_view_module"
extern "C" const tidewell::ArticleViewModule* tidewell_article_view_module();
