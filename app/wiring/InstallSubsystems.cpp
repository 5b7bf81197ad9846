#include "app/wiring/InstallSubsystems.h"

#include "reader/ReaderArticlePane.h"

namespace tidewell {

void installSubsystems() {
  ReaderArticlePane::install();
}

}  // namespace tidewell
