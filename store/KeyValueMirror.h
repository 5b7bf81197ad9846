#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

#include "platform/runtime/NotificationCenter.h"

namespace tidewell {

class UbiquitousKeyValueStore;
class UserDefaults;

// Carries the few preferences that follow the user from machine to machine
// (the removal and clean-up periods, the last clean-up date, the Twitter
// switches) through the cloud key-value store. The preferences stay the only
// source the program reads; the store is only a carrier.
//
// Encodings in the store: periods as 64-bit integers, switches as 1 (on) and
// -1 (off) so that 0 means never set, dates as dates.
class KeyValueMirror {
 public:
  // Announces the coming and the done change of a preference key.
  using Announcement = std::function<void(const QString& key)>;

  KeyValueMirror(UserDefaults& defaults, UbiquitousKeyValueStore& store, Announcement willChange,
                 Announcement didChange);
  ~KeyValueMirror();
  KeyValueMirror(const KeyValueMirror&) = delete;
  KeyValueMirror& operator=(const KeyValueMirror&) = delete;

  // The second half of a mirrored preference write: the value (an integer, a
  // Boolean, a date, or invalid for none) in its store encoding, then a
  // synchronisation.
  void storeMirrored(const QString& key, const QVariant& value);

  // Copies the store's current values into the preferences, once per launch.
  void pull();

  // Applies another machine's change, as announced by the store, then posts
  // "ubiquitousKeyValueStoreChanged".
  void applyExternalChange(const Notification& notification);

  // Hands every external change of the store to applyExternalChange on the
  // main queue, until this mirror goes.
  void observeExternalChanges();

 private:
  void copyPeriod(const QString& key);
  void copySwitch(const QString& key);

  UserDefaults& defaults_;
  UbiquitousKeyValueStore& store_;
  Announcement willChange_;
  Announcement didChange_;
  std::optional<NotificationCenter::ObserverToken> observation_;
};

}  // namespace tidewell
