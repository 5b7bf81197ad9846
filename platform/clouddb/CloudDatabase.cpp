/*
 * Wraps one opened server, or the reason it could not be opened, for one device, and turns
 * single-record fetches and saves into one-item operations run on the database's own queue. Each
 * such call shares its completion between the per-record block and the whole-operation block: item
 * outcomes arrive through the first, whole failures through the second. Test hooks pass through to
 * the server when there is one, and admissionError is the gate CloudDatabaseOperation checks
 * before running anything.
 */
#include "platform/clouddb/CloudDatabase.h"

#include "platform/clouddb/CloudFetchRecordsOperation.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/clouddb/CloudServer.h"

namespace tidewell {

CloudDatabase::CloudDatabase(std::shared_ptr<CloudServer> server, QString serverProblem,
                             QString deviceIdentifier, std::shared_ptr<CloudFaultInjector> faultInjector)
    : server_(std::move(server)),
      serverProblem_(std::move(serverProblem)),
      deviceIdentifier_(std::move(deviceIdentifier)),
      faultInjector_(std::move(faultInjector)),
      queue_(QStringLiteral("CloudDatabase")) {}

CloudDatabase::~CloudDatabase() = default;

void CloudDatabase::addOperation(const std::shared_ptr<CloudDatabaseOperation>& operation) {
  // shared_from_this needs this database to be owned by a shared_ptr, as CloudContainer creates
  // it; the operation then holds a strong reference to it.
  operation->setDatabase(shared_from_this());
  queue_.addOperation(operation);
}

void CloudDatabase::fetchRecord(const CloudRecordID& recordID, RecordCompletion completion) {
  auto operation = std::make_shared<CloudFetchRecordsOperation>(std::vector<CloudRecordID>{recordID});
  // Wrapped in a shared_ptr so both blocks call one function object.
  auto shared = std::make_shared<RecordCompletion>(std::move(completion));
  operation->perRecordCompletionBlock =
      [shared](const std::optional<CloudRecord>& record, const CloudRecordID&,
               const std::optional<CloudError>& error) { (*shared)(record, error); };
  // A failure of the whole fetch reaches no per-record block; it is handed over here.
  operation->fetchRecordsCompletionBlock = [shared](const QHash<CloudRecordID, CloudRecord>&,
                                                    const std::optional<CloudError>& error) {
    // PartialFailure is skipped because its item errors already went through the per-record block;
    // any other error of the whole fetch is handed to the caller with no record.
    if (error && error->code() != CloudError::PartialFailure) (*shared)(std::nullopt, error);
  };
  addOperation(operation);
}

void CloudDatabase::saveRecord(const CloudRecord& record, RecordCompletion completion) {
  auto operation = std::make_shared<CloudModifyRecordsOperation>(std::vector<CloudRecord>{record},
                                                                 std::vector<CloudRecordID>());
  // A save that conflicts with a changed server copy fails with ServerRecordChanged instead of
  // overwriting it.
  operation->savePolicy = CloudSavePolicy::IfServerRecordUnchanged;
  auto shared = std::make_shared<RecordCompletion>(std::move(completion));
  operation->perRecordCompletionBlock = [shared](const CloudRecord& saved,
                                                 const std::optional<CloudError>& error) {
    (*shared)(error ? std::nullopt : std::optional(saved), error);
  };
  operation->modifyRecordsCompletionBlock = [shared](const std::vector<CloudRecord>&,
                                                     const std::vector<CloudRecordID>&,
                                                     const std::optional<CloudError>& error) {
    // Same split as in fetchRecord: PartialFailure was already reported per record.
    if (error && error->code() != CloudError::PartialFailure) (*shared)(std::nullopt, error);
  };
  addOperation(operation);
}

void CloudDatabase::setQuotaLimit(std::optional<qint64> bytes) {
  // Without a server these test hooks do nothing.
  if (server_) server_->setQuotaLimit(bytes);
}

void CloudDatabase::expireChangeTokens() {
  if (server_) server_->expireChangeTokens();
}

void CloudDatabase::markZoneDeletedByUser(const CloudRecordZoneID& zoneID) {
  if (server_) server_->markZoneDeletedByUser(zoneID);
}

// The order decides which error a caller sees: an unavailable account beats an injected failure,
// which beats an unopened container.
std::optional<CloudError> CloudDatabase::admissionError(CloudOperationKind kind) const {
  if (faultInjector_->accountStatus() != CloudAccountStatus::Available)
    return CloudError(CloudError::NotAuthenticated);
  // Reached only when the account is Available, so a queued failure is consumed only then and
  // otherwise waits for a later operation.
  if (std::optional<CloudError> injected = faultInjector_->takeFailure(kind)) return injected;
  if (!server_)
    return CloudError(CloudError::InternalError,
                      QStringLiteral("The sync database could not be opened: %1").arg(serverProblem_));
  return std::nullopt;
}

}  // namespace tidewell
