#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace tidewell {

// How downloaded icon files are read, judged and handed on. Everything here
// works on bytes the program fetched itself and runs on any thread but must
// not be asked on the GUI thread for large inputs.
class IconPicture {
 public:
  // The widest picture handed on as it came; a wider one is reduced.
  static constexpr int kWidestKept = 333;
  // The side of the square a reduced picture is redrawn at.
  static constexpr int kReducedSide = 188;
  // The side of the square a vector icon is rendered at.
  static constexpr int kVectorSide = 100;
  // A picture whose decoded pixels would need more than this is refused
  // unread, so that a small file declaring a huge canvas cannot exhaust memory.
  static constexpr int kDecodeLimitMegabytes = 64;

  IconPicture() = delete;

  // The first picture of the file; nothing when the bytes are no picture the
  // platform reads or would be too large to decode.
  static std::optional<QImage> decode(const QByteArray& bytes);

  // What is passed on for an accepted picture: one wider than kWidestKept is
  // redrawn at kReducedSide square and encoded (the bytes as received when
  // the encoding fails); any other is passed on as received.
  static QByteArray handedOn(const QByteArray& bytes, const QImage& image);

  // A picture that decodes and is at most `widestRatio` times as wide as it is
  // high, as handedOn() passes it on; nothing otherwise.
  static std::optional<QByteArray> acceptedIcon(const QByteArray& bytes, double widestRatio);

  // The encoding pictures made on this machine are handed on in. Readers use
  // decode(), which reads it.
  static std::optional<QByteArray> encoded(const QImage& image);

  // A vector icon drawn into a kVectorSide square and encoded; nothing when the
  // document does not render, or carries scripts or references to anything
  // outside itself (those are never followed, so the icon would be incomplete
  // at best).
  static std::optional<QByteArray> renderVector(const QByteArray& document);
  static bool isSelfContainedVector(const QByteArray& document);
};

}  // namespace tidewell
