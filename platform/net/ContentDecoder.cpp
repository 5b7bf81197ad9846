#include "platform/net/ContentDecoder.h"

#include <zlib.h>

namespace tidewell {

namespace {

// The decoded bytes are produced this much at a time, so that one step never
// holds more than this beyond the body itself.
constexpr int kDecodedPieceBytes = 64 * 1024;

// Windows of 15 bits; 32 added lets zlib tell a gzip from a zlib wrapper by itself.
constexpr int kAnyWrapperWindowBits = 15 + 32;
constexpr int kRawDeflateWindowBits = -15;

}  // namespace

struct ContentDecoder::Stream {
  z_stream zlib{};
  bool open = false;

  ~Stream() { close(); }
  void close() {
    if (open) inflateEnd(&zlib);
    open = false;
  }
};

std::unique_ptr<ContentDecoder> ContentDecoder::forContentEncoding(const QByteArray& contentEncoding) {
  const QByteArray coding = contentEncoding.trimmed().toLower();
  if (coding == "gzip" || coding == "x-gzip")
    return std::unique_ptr<ContentDecoder>(new ContentDecoder(true));
  if (coding == "deflate") return std::unique_ptr<ContentDecoder>(new ContentDecoder(false));
  return nullptr;
}

ContentDecoder::ContentDecoder(bool gzip) : stream_(std::make_unique<Stream>()), gzip_(gzip) {
  restart(false);
}

ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::restart(bool rawDeflate) {
  stream_->close();
  stream_->zlib = z_stream{};
  stream_->open =
      inflateInit2(&stream_->zlib, rawDeflate ? kRawDeflateWindowBits : kAnyWrapperWindowBits) == Z_OK;
  return stream_->open;
}

ContentDecoder::Result ContentDecoder::decode(const QByteArray& encoded, QByteArray& decoded,
                                              qint64 maximumBytes) {
  if (encoded.isEmpty()) return Result::Decoded;
  if (!stream_->open) return Result::Invalid;
  z_stream& zlib = stream_->zlib;
  zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(encoded.constData()));
  zlib.avail_in = static_cast<uInt>(encoded.size());
  char piece[kDecodedPieceBytes];
  const bool isFirstPiece = !receivedInput_;
  receivedInput_ = true;

  while (zlib.avail_in > 0) {
    if (ended_) {
      // Servers may send several gzip members one after another; they make one body.
      if (!gzip_) return Result::Decoded;  // bytes after a deflate stream are ignored
      inflateReset(&zlib);
      ended_ = false;
    }
    zlib.next_out = reinterpret_cast<Bytef*>(piece);
    zlib.avail_out = sizeof piece;
    const int status = inflate(&zlib, Z_NO_FLUSH);
    if (status == Z_DATA_ERROR && !gzip_ && !triedRawDeflate_ && isFirstPiece) {
      // Some servers send "deflate" without the zlib wrapper the name stands for.
      triedRawDeflate_ = true;
      if (!restart(true)) return Result::Invalid;
      zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(encoded.constData()));
      zlib.avail_in = static_cast<uInt>(encoded.size());
      continue;
    }
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return Result::Invalid;
    const qsizetype produced = qsizetype(sizeof piece - zlib.avail_out);
    if (produced > 0) {
      if (decoded.size() + produced > maximumBytes) return Result::TooLarge;
      decoded.append(piece, produced);
    }
    if (status == Z_STREAM_END) ended_ = true;
    if (status == Z_BUF_ERROR && produced == 0) break;
  }
  return Result::Decoded;
}

}  // namespace tidewell
