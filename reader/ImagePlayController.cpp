/*
 * Plays one video or audio file: a QMediaPlayer with an audio output and a video widget, a
 * play/pause button, a position slider and a time label. setAddress only records the source, and
 * the play button hands it to the player on the first press. The player's state, duration and
 * position signals keep the icon, the slider and the label in step. Dragging the slider seeks.
 */
#include "reader/ImagePlayController.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace tidewell {

ImagePlayController::ImagePlayController(QWidget* parent)
    : QWidget(parent),
      player_(new QMediaPlayer(this)),
      audio_(new QAudioOutput(this)),
      video_(new QVideoWidget(this)),
      play_(new QPushButton(this)),
      position_(new QSlider(Qt::Horizontal, this)),
      time_(new QLabel(this)) {
  play_->setObjectName(QStringLiteral("playMedia"));
  position_->setObjectName(QStringLiteral("mediaPosition"));
  player_->setAudioOutput(audio_);
  player_->setVideoOutput(video_);
  // A video shows on black, as players show it, whatever the theme.
  QPalette black = video_->palette();
  black.setColor(QPalette::Window, Qt::black);
  video_->setPalette(black);
  video_->setAutoFillBackground(true);
  time_->setTextFormat(Qt::PlainText);
  // Shows "0:00 / 0:00" and the play icon before any media is known.
  showTime(0, 0);
  showPlaying(false);
  play_->setFlat(true);
  play_->setIconSize(QSize(24, 24));
  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(8, 4, 8, 4);
  controls->addWidget(play_);
  controls->addWidget(position_, 1);
  controls->addWidget(time_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(video_, 1);
  layout->addLayout(controls);
  connect(play_, &QPushButton::clicked, this, [this] {
    // Pressing again while playing pauses.
    if (player_->playbackState() == QMediaPlayer::PlayingState) return player_->pause();
    // The media pipeline is set up on the first press only.
    if (player_->source() != source_) player_->setSource(source_);
    player_->play();
  });
  connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
    showPlaying(state == QMediaPlayer::PlayingState);
  });
  connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
    // The slider works in milliseconds, cast to int.
    position_->setRange(0, int(duration));
    showTime(player_->position(), duration);
  });
  connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
    // While the user holds the slider, position updates do not pull the handle back.
    if (!position_->isSliderDown()) position_->setValue(int(position));
    showTime(position, player_->duration());
  });
  // sliderMoved fires only on user drags, so the setValue calls above do not seek.
  connect(position_, &QSlider::sliderMoved, player_,
          [this](int position) { player_->setPosition(position); });
}

void ImagePlayController::showPlaying(bool playing) {
  play_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
  play_->setToolTip(playing ? tr("Pause") : tr("Play"));
  play_->setAccessibleName(play_->toolTip());
}

void ImagePlayController::showTime(qint64 position, qint64 duration) {
  const auto text = [](qint64 milliseconds) {
    const qint64 seconds = milliseconds / 1000;
    // 125500 ms gives 125 s, shown as "2:05". Minutes are not folded into hours, so 3725 s shows
    // as "62:05".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
  };
  time_->setText(text(position) + QStringLiteral(" / ") + text(duration));
}

void ImagePlayController::setAddress(const QString& address) {
  const QUrl url(address);
  const QString scheme = url.scheme().toLower();
  // Any other scheme, or an empty address, leaves source_ as it was.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file"))
    return;
  source_ = url;
}

}  // namespace tidewell
