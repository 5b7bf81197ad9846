#pragma once

#include <QObject>

namespace tidewell {

// What the owners of live and private pages hear while the browsing data of
// those profiles is deleted: first that their pages must go (the profiles
// are about to be replaced), then that new ones may be made.
class WebProfileEvents : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void pagesEnding();
  void pagesRenewed();
};

}  // namespace tidewell
