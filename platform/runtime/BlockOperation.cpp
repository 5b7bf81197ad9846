#include "platform/runtime/BlockOperation.h"

namespace tidewell {

BlockOperation::BlockOperation(std::function<void()> block) : block_(std::move(block)) {}

void BlockOperation::main() {
  if (block_) block_();
}

}  // namespace tidewell
