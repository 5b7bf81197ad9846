#pragma once

#include "platform/objectstore/ManagedObjectContext.h"

#include <optional>
#include <vector>

namespace tidewell {

// A fetch that tells a failure apart from finding nothing: none and the error
// when the store could not answer. The context writes its error only on failure,
// so a code it never uses marks "no error".
inline std::optional<std::vector<ManagedObject*>> checkedFetch(ManagedObjectContext& context,
                                                               const FetchRequest& request,
                                                               StoreError& error) {
  constexpr auto kUnset = static_cast<StoreErrorCode>(0);
  StoreError outcome;
  outcome.code = kUnset;
  std::vector<ManagedObject*> objects = context.fetch(request, &outcome);
  if (outcome.code == kUnset) return objects;
  error = outcome;
  return std::nullopt;
}

}  // namespace tidewell
