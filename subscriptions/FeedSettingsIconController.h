#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QUrl>

#include <vector>

class QListWidget;
class QProgressBar;

namespace tidewell {

class Channel;

// Lets the user pick a feed's icon among the pictures found for it: each candidate
// is downloaded (vector icons rendered), usable ones are listed with their size,
// and the clicked one becomes the feed's icon.
class FeedSettingsIconController : public QDialog {
  Q_OBJECT
 public:
  struct Icon {
    QUrl url;
    QImage image;
  };

  explicit FeedSettingsIconController(QWidget* parent);
  ~FeedSettingsIconController() override;

  // Starts a fresh search for the feed's icons.
  void setChannel(Channel* channel);
  // Wider than 10 pixels and at most 1.4 times as wide as high.
  static bool acceptsIcon(const QImage& image);

  const std::vector<Icon>& icons() const { return icons_; }
  int selectedRow() const;
  void applyIcon(int row);

 private:
  void handleIconCandidates(const QStringList& addresses);
  void acceptIcon(const QUrl& url, const QImage& image, quint64 search);

  QListWidget* list_;
  QProgressBar* progress_;
  QPointer<Channel> channel_;
  std::vector<Icon> icons_;
  // Answers of an earlier feed's search are dropped.
  quint64 search_ = 0;
};

}  // namespace tidewell
