#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

namespace tidewell {

// A horizontal two-finger scroll over an article row, as the row's swipe
// actions see it: the deltas and scroll phases go in, the row's slide and, on
// release, the edge whose action runs come out. Vertical scrolls are left to
// the list. Without phases (some desktops send none) the owner ends a gesture
// with `finish` once the scrolling has paused.
class RowSwipe {
 public:
  enum class Edge { None, Leading, Trailing };

  // How far a row must slide for its action to run on release; the action's
  // area is this wide.
  static constexpr int kThreshold = 96;
  // The row slides no further than this.
  static constexpr int kMaxOffset = 168;

  struct Step {
    // The list must not see the event.
    bool consumed = false;
    // A horizontal slide started: the owner picks the row under the pointer.
    bool began = false;
    // The slide ended; `fired` tells the edge whose action runs, if any.
    bool ended = false;
    Edge fired = Edge::None;
    int offset = 0;
  };

  // One of a row's actions: what it shows and what it stores.
  struct Action {
    QString title;
    bool destructive = false;
    // The desktop icon shown with the title.
    QString iconName;
    // For the leading edge the read state, for the trailing one the starred state, that it sets.
    bool sets = false;
  };

  Step feed(Qt::ScrollPhase phase, QPoint delta);
  // Ends a gesture that came without phases.
  Step finish();
  // The row under the pointer has no actions: the rest of the gesture goes to the list.
  void refuse();

  bool sliding() const { return state_ == State::Sliding; }
  int offset() const { return offset_; }
  Edge edge() const { return edgeOf(offset_); }

  static Edge edgeOf(int offset);
  // A wheel event's movement in pixels: its pixel delta, else its angle turned into pixels.
  static QPoint pixels(QPoint pixelDelta, QPoint angleDelta);
  // The action of a row for an edge and the article's state; none for Edge::None.
  static Action actionFor(Edge edge, bool read, bool starred);

 private:
  enum class State { Idle, Undecided, Sliding, Passing };

  Step end();

  State state_ = State::Idle;
  int offset_ = 0;
  bool unphased_ = false;
  // Momentum after a slide belongs to the slide; after a vertical scroll, to the list.
  bool momentumConsumed_ = false;
};

}  // namespace tidewell
