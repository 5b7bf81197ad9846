/*
 * Builds the read and unread retention rules from the settings, and turns a rule's period into a
 * cut-off time.
 */
#include "cloud/CleanRule.h"

#include "store/Settings.h"

#include <algorithm>

namespace tidewell {

std::vector<CleanRule> CleanRule::storageRules() {
  const Settings& settings = Settings::shared();
  const QString readKey = QStringLiteral("read");
  std::vector<CleanRule> rules{
      CleanRule(readKey, false, settings.syncReadRemovalPeriod(), CleanType::read),
      CleanRule(readKey, true, settings.syncUnreadRemovalPeriod(), CleanType::unread)};
  std::stable_sort(rules.begin(), rules.end(),
                   [](const CleanRule& a, const CleanRule& b) { return a.period() > b.period(); });
  return rules;
}

std::optional<QDateTime> CleanRule::limit(const QDateTime& now) const {
  if (keepsForever()) return std::nullopt;
  // With a period of 30, the result is local midnight at the start of the day thirty days before
  // now's local date; now's time of day is dropped.
  const QDate day = now.toLocalTime().date().addDays(-period_);
  if (!day.isValid()) return std::nullopt;
  return day.startOfDay();
}

}  // namespace tidewell
