#include "articles/RowSwipe.h"

#include <algorithm>
#include <cstdlib>

namespace tidewell {

namespace {

// A wheel notch (120 eighths of a degree) moves a row as far as a short trackpad stroke.
constexpr int kPixelsPerNotch = 40;
constexpr int kAnglePerNotch = 120;

}  // namespace

RowSwipe::Step RowSwipe::feed(Qt::ScrollPhase phase, QPoint delta) {
  Step step;
  if (phase == Qt::ScrollMomentum) {
    step.consumed = momentumConsumed_;
    return step;
  }
  if (phase == Qt::ScrollBegin) {
    state_ = State::Undecided;
    offset_ = 0;
    unphased_ = false;
  } else if (phase == Qt::NoScrollPhase) {
    if (state_ == State::Idle) {
      state_ = State::Undecided;
      offset_ = 0;
    }
    unphased_ = true;
  }
  if (phase == Qt::ScrollEnd) return end();
  switch (state_) {
    case State::Idle:
      return step;
    case State::Passing:
      return step;
    case State::Undecided:
      if (delta.isNull()) return step;
      if (std::abs(delta.x()) <= std::abs(delta.y())) {
        state_ = State::Passing;
        momentumConsumed_ = false;
        return step;
      }
      state_ = State::Sliding;
      momentumConsumed_ = true;
      step.began = true;
      break;
    case State::Sliding:
      break;
  }
  offset_ = std::clamp(offset_ + delta.x(), -kMaxOffset, kMaxOffset);
  step.consumed = true;
  step.offset = offset_;
  return step;
}

RowSwipe::Step RowSwipe::finish() {
  if (!unphased_) return {};
  return end();
}

RowSwipe::Step RowSwipe::end() {
  Step step;
  if (state_ == State::Sliding) {
    step.consumed = true;
    step.ended = true;
    if (std::abs(offset_) >= kThreshold) step.fired = edgeOf(offset_);
  }
  state_ = State::Idle;
  offset_ = 0;
  unphased_ = false;
  return step;
}

void RowSwipe::refuse() {
  if (state_ == State::Idle) return;
  state_ = State::Passing;
  offset_ = 0;
  momentumConsumed_ = false;
}

RowSwipe::Edge RowSwipe::edgeOf(int offset) {
  if (offset > 0) return Edge::Leading;
  if (offset < 0) return Edge::Trailing;
  return Edge::None;
}

QPoint RowSwipe::pixels(QPoint pixelDelta, QPoint angleDelta) {
  if (!pixelDelta.isNull()) return pixelDelta;
  return angleDelta * kPixelsPerNotch / kAnglePerNotch;
}

RowSwipe::Action RowSwipe::actionFor(Edge edge, bool read, bool starred) {
  switch (edge) {
    case Edge::None:
      return {};
    case Edge::Leading:
      return read ? Action{QStringLiteral("Mark as \nUnread"), true, QStringLiteral("mail-unread"), false}
                  : Action{QStringLiteral("Mark as \nRead"), false, QStringLiteral("mail-read"), true};
    case Edge::Trailing:
      return starred
                 ? Action{QStringLiteral("Mark as \nUnfavorite"), true, QStringLiteral("non-starred"), false}
                 : Action{QStringLiteral("Mark as \nFavorite"), false, QStringLiteral("starred"), true};
  }
  return {};
}

}  // namespace tidewell
