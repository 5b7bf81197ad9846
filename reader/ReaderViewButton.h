#pragma once

#include <QToolButton>

namespace tidewell {

// The toolbar button that shows which view of the article is on screen and
// switches it when clicked; the window owns it and the article pane sets it.
class ReaderViewButton : public QToolButton {
  Q_OBJECT

 public:
  enum class ViewModus {
    noView,
    feedArticle,
    websiteArticleSelected,
    mercuryReader,
    mercuryReaderSelected,
    arc90Reader,
    arc90ReaderSelected,
    twitter,
    youtube,
    mastodon,
    unknownReader,
  };

  explicit ReaderViewButton(QWidget* parent = nullptr);

  // Sets mode, enabled state, image and tool tip from a view code.
  void setModus(qint16 viewCode);
  void setViewModus(ViewModus modus);
  ViewModus viewModus() const { return viewModus_; }
  const QString& currentImageName() const { return currentImageName_; }
  void updateImage();

  // The mode and tool tip of a view code; `readerEngine` is the stored
  // "defaultReaderEngine".
  static ViewModus modusForCode(qint16 viewCode, qint64 readerEngine);
  static QString toolTipForCode(qint16 viewCode);
  static QString imageName(ViewModus modus);

 private:
  ViewModus viewModus_ = ViewModus::noView;
  QString currentImageName_ = QStringLiteral("view-feed");
};

}  // namespace tidewell
