#include "window/PaneFactory.h"

#include "store/LogWriter.h"
#include "store/Settings.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace tidewell {

namespace {

template <typename Maker>
auto make(const Maker& maker, const char* name, QWidget* parent) {
  if (!maker) qFatal("No maker is installed for the %s pane: the program was put together without it", name);
  return maker(parent);
}

}  // namespace

PaneFactory& PaneFactory::shared() {
  static PaneFactory factory;
  return factory;
}

SourcesPane* PaneFactory::makeSources(QWidget* parent) const {
  return make(sources, "sources", parent);
}
ArticleListPane* PaneFactory::makeArticleList(QWidget* parent) const {
  return make(articleList, "article list", parent);
}
ArticlePane* PaneFactory::makeArticle(QWidget* parent) const {
  return make(article, "article", parent);
}
TimelinePane* PaneFactory::makeTimeline(QWidget* parent) const {
  return make(timeline, "timeline", parent);
}
MediaViewerPane* PaneFactory::makePictures(QWidget* parent) const {
  return make(pictures, "pictures", parent);
}
MediaViewerPane* PaneFactory::makeVideo(QWidget* parent) const {
  return make(video, "video", parent);
}

QStringList PaneFactory::missingPanes() const {
  QStringList missing;
  if (!sources) missing << QStringLiteral("sources");
  if (!articleList) missing << QStringLiteral("article list");
  if (!article) missing << QStringLiteral("article");
  if (!timeline) missing << QStringLiteral("timeline");
  if (!pictures) missing << QStringLiteral("pictures");
  if (!video) missing << QStringLiteral("video");
  return missing;
}

void PaneFactory::requireComplete() const {
  const QStringList missing = missingPanes();
  if (missing.isEmpty()) return;
  const QString message =
      QStringLiteral("Tidewell cannot start: no maker is installed for the %1 pane%2")
          .arg(missing.join(QStringLiteral(", ")), missing.size() > 1 ? QStringLiteral("s") : QString());
  std::fprintf(stderr, "%s\n", qPrintable(message));
  if (Settings::shared().defaultEnableLogging()) StorageCommon::log(message);
  // Nothing has started that needs ending in order: no window, no store, no sync.
  std::_Exit(EXIT_FAILURE);
}

}  // namespace tidewell
