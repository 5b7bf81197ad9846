#include "platform/clouddb/CloudRecordKeyValueObject.h"

namespace tidewell {

namespace {

QVariant predicateValue(const QVariant& fieldValue) {
  if (fieldValue.typeId() == qMetaTypeId<CloudReference>())
    return fieldValue.value<CloudReference>().recordID().recordName();
  if (fieldValue.typeId() == qMetaTypeId<CloudAsset>()) return {};
  if (fieldValue.typeId() == QMetaType::QVariantList) {
    QVariantList list;
    for (const QVariant& element : fieldValue.toList()) list.append(predicateValue(element));
    return list;
  }
  return fieldValue;
}

}  // namespace

CloudRecordKeyValueObject::CloudRecordKeyValueObject(const CloudRecord& record) : record_(record) {
  entity_.name = record.recordType();
}

QVariant CloudRecordKeyValueObject::valueForKey(const QString& key) const {
  const QVariant field = record_.objectForKey(key);
  if (field.isValid()) return predicateValue(field);
  if (key == u"recordName") return record_.recordID().recordName();
  if (key == u"creationDate" && record_.creationDate().isValid()) return record_.creationDate();
  if (key == u"modificationDate" && record_.modificationDate().isValid()) return record_.modificationDate();
  return {};
}

}  // namespace tidewell
