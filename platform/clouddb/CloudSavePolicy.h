#pragma once

namespace tidewell {

// How a save treats a record the server already holds.
enum class CloudSavePolicy : int {
  // Refuses with ServerRecordChanged unless the record's change tag is the server's.
  IfServerRecordUnchanged = 0,
  // Writes the keys changed on the record. A record the server has never seen
  // is refused with ServerRecordChanged when the server holds one of that ID.
  ChangedKeys = 1,
  // Writes every key of the record over the server's, whatever its change tag.
  AllKeys = 2,
};

}  // namespace tidewell
