#pragma once

#include <QStringList>

#include <functional>

class QWidget;

namespace tidewell {

class ArticleListPane;
class ArticlePane;
class MediaViewerPane;
class SourcesPane;
class TimelinePane;

// How the windows make their panes. Each pane's own subsystem installs its
// maker here before the first window is made. A window asking for a pane with
// no maker installed is a program put together wrongly: it stops at once with
// a message naming the pane, and programs check the whole set at start-up
// (requireComplete) so that it never comes to that.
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
  // Null when the pane's module cannot be loaded (it says why itself).
  MediaViewerPane* makePictures(QWidget* parent) const;
  MediaViewerPane* makeVideo(QWidget* parent) const;

  // The panes with no maker installed, by name ("sources", "pictures", …).
  QStringList missingPanes() const;
  // Ends the program with a message on the standard error and in the diagnostic
  // log when any pane has no maker.
  void requireComplete() const;
};

}  // namespace tidewell
