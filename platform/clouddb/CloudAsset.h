#pragma once

#include <QMetaType>
#include <QString>

namespace tidewell {

// A record field that carries a file. Saving copies the file into the container;
// a fetched record names a private copy that the caller may move or delete.
class CloudAsset {
 public:
  CloudAsset() = default;
  explicit CloudAsset(QString filePath) : filePath_(std::move(filePath)) {}

  const QString& filePath() const { return filePath_; }

  friend bool operator==(const CloudAsset&, const CloudAsset&) = default;

 private:
  QString filePath_;
};

}  // namespace tidewell

Q_DECLARE_METATYPE(tidewell::CloudAsset)
