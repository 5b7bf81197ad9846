#pragma once

#include "extensions/shared/SourceOptions.h"
#include "extensions/shared/SourceSelectionIntent.h"

#include <functional>
#include <optional>
#include <vector>

namespace tidewell::extension {

// Why no sources can be offered, with a text for the user.
struct IntentError {
  QString domain;
  qint64 code = 0;
  QString localizedDescription;
};

// Offers the sources a widget can be configured with, from the source list the
// application exports. Keeps nothing between calls, so each call sees the list
// as it is now.
class IntentHandler {
 public:
  using Completion = std::function<void(const std::optional<std::vector<ObjectSection>>& sections,
                                        const std::optional<IntentError>& error)>;

  // No identifier: the default container, the newest articles ("Latest").
  Source defaultSourceForSourceSelection(const SourceSelectionIntent& intent) const;
  // Calls the completion once, before returning: the sections and no error, or
  // no sections and the error.
  void provideSourceOptionsCollectionForSourceSelection(const SourceSelectionIntent& intent,
                                                        const Completion& completion) const;
  // Both answers as one value; nothing with the error.
  std::optional<SourceOptions> sourceOptions(IntentError* error) const;

  static QString sourceListPath();
};

}  // namespace tidewell::extension
