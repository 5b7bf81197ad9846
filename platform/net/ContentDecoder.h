#pragma once

#include <QByteArray>

#include <memory>

namespace tidewell {

// Undoes the gzip or deflate content coding of a body piece by piece, as the
// bytes arrive, so that what the decoded body may grow to is checked before it
// is held: a small compressed answer can stand for gigabytes.
class ContentDecoder {
 public:
  enum class Result { Decoded, TooLarge, Invalid };

  // None for an identity body or a coding this decoder does not know, which
  // stays as the server sent it.
  static std::unique_ptr<ContentDecoder> forContentEncoding(const QByteArray& contentEncoding);

  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Appends what `encoded` decodes to, unless `decoded` would then hold more
  // than `maximumBytes`; then it stops with TooLarge and appends nothing more.
  Result decode(const QByteArray& encoded, QByteArray& decoded, qint64 maximumBytes);

 private:
  struct Stream;
  explicit ContentDecoder(bool gzip);
  bool restart(bool rawDeflate);

  std::unique_ptr<Stream> stream_;
  bool gzip_ = false;
  bool receivedInput_ = false;
  bool triedRawDeflate_ = false;
  bool ended_ = false;
};

}  // namespace tidewell
