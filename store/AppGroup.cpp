/*
 * Maps the single group value to its identifier, its shared folder and one defaults suite.
 */
#include "store/AppGroup.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/paths/Paths.h"

namespace tidewell {

std::optional<AppGroup> AppGroup::fromRawValue(const QString& rawValue) {
  // Only an exact, case-sensitive match gives a group.
  if (rawValue != Paths::appGroupIdentifier()) return std::nullopt;
  return AppGroup(data);
}

QString AppGroup::rawValue() const {
  return Paths::appGroupIdentifier();
}

QString AppGroup::containerURL() const {
  return Paths::appGroup();
}

UserDefaults& AppGroup::userDefaults() const {
  // Created once, on first use, and shared by every call.
  static UserDefaults defaults(Paths::appGroupIdentifier());
  return defaults;
}

}  // namespace tidewell
