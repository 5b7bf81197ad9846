#pragma once

#include <QUrl>
#include <QWidget>

class QMediaPlayer;
class QAudioOutput;
class QLabel;
class QPushButton;
class QSlider;
class QVideoWidget;

namespace tidewell {

// One video or audio page of the picture viewer. Playback starts only when
// the user presses play.
class ImagePlayController : public QWidget {
  Q_OBJECT

 public:
  explicit ImagePlayController(QWidget* parent = nullptr);

  // Only web addresses and local files the program itself hands over play.
  void setAddress(const QString& address);
  QMediaPlayer* player() const { return player_; }
  const QUrl& source() const { return source_; }

 private:
  void showPlaying(bool playing);
  void showTime(qint64 position, qint64 duration);

  QMediaPlayer* player_;
  QAudioOutput* audio_;
  QVideoWidget* video_;
  QPushButton* play_;
  QSlider* position_;
  QLabel* time_;
  QUrl source_;
};

}  // namespace tidewell
