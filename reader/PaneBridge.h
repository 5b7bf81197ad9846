#pragma once

#include <QObject>
#include <QString>

namespace tidewell {

// The article pane's end of the web channel in the page's isolated world:
// the link under the pointer, for the status field.
class PaneBridge : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 public slots:
  void mouseEntered(const QString& link) { emit linkHovered(link); }
  void mouseExited(const QString&) { emit linkLeft(); }

 signals:
  void linkHovered(const QString& link);
  void linkLeft();
};

}  // namespace tidewell
