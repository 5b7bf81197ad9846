#pragma once

#include "platform/runtime/Operation.h"

#include <functional>

namespace tidewell {

// A synchronous operation that runs one block.
class BlockOperation : public Operation {
 public:
  explicit BlockOperation(std::function<void()> block);

  void main() override;

 private:
  std::function<void()> block_;
};

}  // namespace tidewell
