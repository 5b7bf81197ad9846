#pragma once

#include <functional>

class QWidget;

namespace tidewell {

class ArticleListPane;
class ArticlePane;
class MediaViewerPane;
class SourcesPane;
class TimelinePane;

// How the windows make their panes. A pane's own subsystem installs its maker
// here; until then the window uses a plain placeholder of its own.
struct PaneFactory {
  std::function<SourcesPane*(QWidget* parent)> sources;
  std::function<ArticleListPane*(QWidget* parent)> articleList;
  std::function<ArticlePane*(QWidget* parent)> article;
  std::function<TimelinePane*(QWidget* parent)> timeline;
  std::function<MediaViewerPane*(QWidget* parent)> pictures;
  std::function<MediaViewerPane*(QWidget* parent)> video;

  static PaneFactory& shared();

  SourcesPane* makeSources(QWidget* parent) const;
  ArticleListPane* makeArticleList(QWidget* parent) const;
  ArticlePane* makeArticle(QWidget* parent) const;
  TimelinePane* makeTimeline(QWidget* parent) const;
  MediaViewerPane* makePictures(QWidget* parent) const;
  MediaViewerPane* makeVideo(QWidget* parent) const;
};

}  // namespace tidewell
