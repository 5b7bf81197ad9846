#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace tidewell {

class UserDefaults;

// The group through which the application and its extensions share files and
// settings. It has a single member, `data`.
class AppGroup {
 public:
  enum Case { data };

  constexpr AppGroup(Case value = data) : case_(value) {}
  // The group for exactly its identifier text; none for any other text.
  static std::optional<AppGroup> fromRawValue(const QString& rawValue);

  // "Q7R2M9K4TX.group.quorvik.Tidewell"
  QString rawValue() const;
  // The group's shared folder (not created here).
  QString containerURL() const;
  // The defaults of the suite named by the group identifier.
  UserDefaults& userDefaults() const;

  friend bool operator==(AppGroup, AppGroup) { return true; }
  friend bool operator!=(AppGroup, AppGroup) { return false; }

 private:
  Case case_;
};

inline size_t qHash(AppGroup group, size_t seed = 0) {
  return qHash(group.rawValue(), seed);
}

}  // namespace tidewell
