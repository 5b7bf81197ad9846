#include "window/PaneFactory.h"

#include "window/PlaceholderArticleListPane.h"
#include "window/PlaceholderArticlePane.h"
#include "window/PlaceholderMediaViewer.h"
#include "window/PlaceholderSourcesPane.h"
#include "window/PlaceholderTimelinePane.h"

namespace tidewell {

PaneFactory& PaneFactory::shared() {
  static PaneFactory factory;
  return factory;
}

SourcesPane* PaneFactory::makeSources(QWidget* parent) const {
  return sources ? sources(parent) : new PlaceholderSourcesPane(parent);
}
ArticleListPane* PaneFactory::makeArticleList(QWidget* parent) const {
  return articleList ? articleList(parent) : new PlaceholderArticleListPane(parent);
}
ArticlePane* PaneFactory::makeArticle(QWidget* parent) const {
  return article ? article(parent) : new PlaceholderArticlePane(parent);
}
TimelinePane* PaneFactory::makeTimeline(QWidget* parent) const {
  return timeline ? timeline(parent) : new PlaceholderTimelinePane(parent);
}
MediaViewerPane* PaneFactory::makePictures(QWidget* parent) const {
  return pictures ? pictures(parent) : new PlaceholderMediaViewer(QStringLiteral("Pictures"), parent);
}
MediaViewerPane* PaneFactory::makeVideo(QWidget* parent) const {
  return video ? video(parent) : new PlaceholderMediaViewer(QStringLiteral("Video"), parent);
}

}  // namespace tidewell
