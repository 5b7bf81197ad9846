#pragma once

#include "reader/Reader.h"

namespace tidewell {

// The Readability engine (view codes 20 and 21): runs the Readability
// extractor over the loaded page.
class Readability : public Reader {
  Q_OBJECT

 public:
  using Reader::Reader;

 protected:
  void pageFinished() override;
};

}  // namespace tidewell
