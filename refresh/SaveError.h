#pragma once

#include "platform/objectstore/StoreError.h"
#include "platform/runtime/Error.h"

namespace tidewell {

// A failed save or fetch as the error an operation finishes with.
inline Error saveError(const StoreError& error) {
  return Error(StoreError::domain(), error.codeValue(), error.message);
}

}  // namespace tidewell
