#pragma once

#include "platform/clouddb/CloudRecord.h"
#include "platform/objectstore/EntityDescription.h"
#include "platform/objectstore/KeyValueObject.h"

namespace tidewell {

// A record as predicates and sort descriptors read it: fields by key, references as
// the name of their record, no assets, and the system keys "recordName",
// "creationDate" and "modificationDate".
class CloudRecordKeyValueObject : public KeyValueObject {
 public:
  explicit CloudRecordKeyValueObject(const CloudRecord& record);

  const EntityDescription& entityDescription() const override { return entity_; }
  qint64 rowID() const override { return 0; }
  QVariant valueForKey(const QString& key) const override;
  KeyValueObject* toOne(const QString&) const override { return nullptr; }
  std::vector<KeyValueObject*> toMany(const QString&) const override { return {}; }

 private:
  const CloudRecord& record_;
  EntityDescription entity_;
};

}  // namespace tidewell
