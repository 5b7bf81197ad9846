/*
 * Fills each pane slot of the shared pane factory that is still empty with a maker that builds the
 * matching placeholder pane for the given parent.
 */
#include "tests/support/panes/PlaceholderPanes.h"

#include "tests/support/panes/PlaceholderArticleListPane.h"
#include "tests/support/panes/PlaceholderArticlePane.h"
#include "tests/support/panes/PlaceholderMediaViewer.h"
#include "tests/support/panes/PlaceholderSourcesPane.h"
#include "tests/support/panes/PlaceholderTimelinePane.h"
#include "window/PaneFactory.h"

namespace tidewell::test {

void installPlaceholderPanes() {
  PaneFactory& factory = PaneFactory::shared();
  // Each slot is checked on its own, so a maker a test installed before this call is kept, and a
  // second call changes nothing.
  if (!factory.sources)
    factory.sources = [](QWidget* parent) -> SourcesPane* { return new PlaceholderSourcesPane(parent); };
  if (!factory.articleList)
    factory.articleList = [](QWidget* parent) -> ArticleListPane* {
      return new PlaceholderArticleListPane(parent);
    };
  if (!factory.article)
    factory.article = [](QWidget* parent) -> ArticlePane* { return new PlaceholderArticlePane(parent); };
  if (!factory.timeline)
    factory.timeline = [](QWidget* parent) -> TimelinePane* { return new PlaceholderTimelinePane(parent); };
  if (!factory.pictures)
    factory.pictures = [](QWidget* parent) -> MediaViewerPane* {
      // Both media slots use the same viewer class and differ only in the kind string, which also
      // sets the object name and the label's first line.
      return new PlaceholderMediaViewer(QStringLiteral("Pictures"), parent);
    };
  if (!factory.video)
    factory.video = [](QWidget* parent) -> MediaViewerPane* {
      return new PlaceholderMediaViewer(QStringLiteral("Video"), parent);
    };
}

}  // namespace tidewell::test
