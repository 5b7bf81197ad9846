#pragma once

#include "refresh/SyncDownloadBaseOperation.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>
#include <mutex>
#include <optional>

namespace tidewell {

class Item;
class UrlResponse;
class UrlSessionTask;

// Refreshes one feed in the JSON Feed format (versions 1 and 1.1): a conditional GET
// by date, the items decoded from the reply, and their merge into articles of type 7
// and their attachments.
class SyncJSONFeedOperation : public SyncDownloadBaseOperation {
 public:
  static inline const QString versionPrefix = QStringLiteral("https://jsonfeed.org/version/");

  SyncJSONFeedOperation(Channel* channel, QDateTime startDate, UpdatePolicy updatePolicy);
  ~SyncJSONFeedOperation() override;

  void start() override;
  // Cancels the running request as well; the operation finishes at once.
  void cancel() override;

  // The item objects of a JSON Feed document, or none when it is not one. Raw line
  // breaks inside texts are tolerated.
  static std::optional<QJsonArray> decodeItems(const QByteArray& data);
  // A date of the document, in any of the RFC 3339 forms feeds use.
  static std::optional<QDateTime> parseDate(const QJsonValue& value);
  // How much older than the start date a changed article may be and still be
  // updated: minus the shorter storage period less one day, in seconds.
  static qint64 modificationGraceInterval();

  // Merges the decoded items and ends the operation; runs on the context's queue.
  // `lastModified` is the reply's Last-Modified header.
  void mapItems(const QString& lastModified, const QJsonArray& items, qint64 graceInterval,
                const QString& feedAddress);

 private:
  void startDownload();
  void handleResponse(const UrlResponse& response, const QByteArray& data, const std::optional<Error>& error,
                      qint64 graceInterval, const QString& feedAddress);
  void updateArticle(Item* article, const QString& content, const QString& summary, const QDateTime& changed);
  void createArticle(const QString& guid, const QJsonObject& item, const QDateTime& date,
                     const std::optional<QDateTime>& changed, const QString& content, const QString& summary,
                     const QString& feedAddress);
  void addAttachments(Item* article, const QJsonArray& attachments, const QString& feedAddress);

  std::mutex taskMutex_;
  std::shared_ptr<UrlSessionTask> task_;
};

}  // namespace tidewell
