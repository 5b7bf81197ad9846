#include "reader/ReaderViewButton.h"

#include <QIcon>

#include "platform/defaults/UserDefaults.h"

namespace tidewell {

ReaderViewButton::ReaderViewButton(QWidget* parent) : QToolButton(parent) {
  setCheckable(true);
  setAutoRaise(true);
  updateImage();
}

ReaderViewButton::ViewModus ReaderViewButton::modusForCode(qint16 viewCode, qint64 readerEngine) {
  switch (viewCode) {
    case -4:
      return ViewModus::mastodon;
    case -3:
      return ViewModus::youtube;
    case -2:
      return ViewModus::twitter;
    case -1:
      return ViewModus::noView;
    case 0:
      return readerEngine < 1 ? ViewModus::mercuryReader : ViewModus::arc90Reader;
    case 1:
      return ViewModus::mercuryReader;
    case 2:
      return ViewModus::arc90Reader;
    case 10:
    case 11:
      return ViewModus::mercuryReaderSelected;
    case 20:
    case 21:
      return ViewModus::arc90ReaderSelected;
    default:
      return viewCode >= 300 && viewCode <= 320 ? ViewModus::websiteArticleSelected : ViewModus::feedArticle;
  }
}

QString ReaderViewButton::toolTipForCode(qint16 viewCode) {
  switch (viewCode) {
    case -4:
      return QStringLiteral("Show Mastodon actions");
    case -3:
      return QStringLiteral("Play Youtube video full-window");
    case -2:
      return QStringLiteral("Show Twitter actions");
    case -1:
      return QString();
    default:
      return viewCode >= 300 && viewCode <= 320 ? QStringLiteral("Toggle Website view")
                                                : QStringLiteral("Toggle Reader view");
  }
}

QString ReaderViewButton::imageName(ViewModus modus) {
  switch (modus) {
    case ViewModus::websiteArticleSelected:
      return QStringLiteral("view-website-selected");
    case ViewModus::mercuryReader:
      return QStringLiteral("view-mercury");
    case ViewModus::mercuryReaderSelected:
      return QStringLiteral("view-mercury-selected");
    case ViewModus::arc90Reader:
      return QStringLiteral("view-arc");
    case ViewModus::arc90ReaderSelected:
      return QStringLiteral("view-arc-selected");
    case ViewModus::twitter:
      return QStringLiteral("twitter-outline");
    case ViewModus::youtube:
      return QStringLiteral("youtube-outline");
    case ViewModus::mastodon:
      return QStringLiteral("mastodon-menu");
    case ViewModus::unknownReader:
      return QStringLiteral("view-reader");
    case ViewModus::noView:
    case ViewModus::feedArticle:
      return QStringLiteral("view-feed");
  }
  return QStringLiteral("view-feed");
}

void ReaderViewButton::setModus(qint16 viewCode) {
  viewModus_ =
      modusForCode(viewCode, UserDefaults::standard().integerForKey(QStringLiteral("defaultReaderEngine")));
  setEnabled(viewCode != -1);
  updateImage();
  setToolTip(toolTipForCode(viewCode));
}

void ReaderViewButton::setViewModus(ViewModus modus) {
  viewModus_ = modus;
  updateImage();
}

void ReaderViewButton::updateImage() {
  currentImageName_ = imageName(viewModus_);
  const bool on = viewModus_ == ViewModus::websiteArticleSelected ||
                  viewModus_ == ViewModus::mercuryReaderSelected ||
                  viewModus_ == ViewModus::arc90ReaderSelected || viewModus_ == ViewModus::unknownReader;
  setChecked(on);
  // Desktop icon-theme names stand in for the design's pictures.
  const QString themeName = on ? QStringLiteral("view-readermode-active") : QStringLiteral("view-readermode");
  setIcon(QIcon::fromTheme(currentImageName_, QIcon::fromTheme(themeName)));
}

}  // namespace tidewell
