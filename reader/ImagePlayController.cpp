#include "reader/ImagePlayController.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace tidewell {

ImagePlayController::ImagePlayController(QWidget* parent)
    : QWidget(parent),
      player_(new QMediaPlayer(this)),
      audio_(new QAudioOutput(this)),
      video_(new QVideoWidget(this)),
      play_(new QPushButton(tr("Play"), this)),
      position_(new QSlider(Qt::Horizontal, this)) {
  player_->setAudioOutput(audio_);
  player_->setVideoOutput(video_);
  auto* controls = new QHBoxLayout;
  controls->addWidget(play_);
  controls->addWidget(position_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(video_, 1);
  layout->addLayout(controls);
  connect(play_, &QPushButton::clicked, this, [this] {
    if (player_->playbackState() == QMediaPlayer::PlayingState) return player_->pause();
    // The media pipeline is set up on the first press only.
    if (player_->source() != source_) player_->setSource(source_);
    player_->play();
  });
  connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
    play_->setText(state == QMediaPlayer::PlayingState ? tr("Pause") : tr("Play"));
  });
  connect(player_, &QMediaPlayer::durationChanged, this,
          [this](qint64 duration) { position_->setRange(0, int(duration)); });
  connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
    if (!position_->isSliderDown()) position_->setValue(int(position));
  });
  connect(position_, &QSlider::sliderMoved, player_,
          [this](int position) { player_->setPosition(position); });
}

void ImagePlayController::setAddress(const QString& address) {
  const QUrl url(address);
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file"))
    return;
  source_ = url;
}

}  // namespace tidewell
