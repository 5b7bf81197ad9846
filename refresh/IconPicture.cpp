/*
 * Reads, judges and re-encodes downloaded icon bytes. decode() guards bitmap decoding twice, by
 * the size the header declares and by Qt's process-wide allocation limit. It refuses vector
 * formats, which are drawn only by renderVector() after VectorContentCheck has scanned the
 * document with the XML parser. Accepted pictures wider than kWidestKept are redrawn and handed on
 * as PNG.
 */
#include "refresh/IconPicture.h"

#include "platform/desktop/AppKitCommon.h"
#include "platform/xml/XmlParser.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <mutex>

namespace tidewell {

namespace {

constexpr qint64 kBytesPerPixel = 4;

// Qt's own guard for every decode in the process, at the same bound as ours,
// for formats that cannot tell their size before decoding.
void limitDecodeAllocations() {
  // Runs once per process; lowers Qt's limit when it is unset (zero) or higher, and never raises a
  // stricter limit set elsewhere.
  static std::once_flag once;
  std::call_once(once, [] {
    const int current = QImageReader::allocationLimit();
    if (current == 0 || current > IconPicture::kDecodeLimitMegabytes)
      QImageReader::setAllocationLimit(IconPicture::kDecodeLimitMegabytes);
  });
}

bool fitsDecodeLimit(const QSize& size) {
  if (!size.isValid()) return true;  // unknown until decoded; the allocation limit guards it
  // Computed in 64 bits so large sides cannot overflow; 4096 × 4096 × 4 is exactly 64 MiB and
  // passes, while 4097 × 4096 is refused.
  const qint64 bytes = qint64(size.width()) * qint64(size.height()) * kBytesPerPixel;
  return bytes <= qint64(IconPicture::kDecodeLimitMegabytes) * 1024 * 1024;
}

// Vector documents are read only by renderVector(), which checks them first; the
// image plugins would otherwise draw one that names files on this machine.
bool isVectorFormat(const QByteArray& format) {
  // A prefix match, so any format name beginning with svg is caught.
  return format.startsWith("svg");
}

// Refuses what a vector icon needs nothing of: scripts, event handlers and
// references to other files or addresses.
class VectorContentCheck : public XmlParserDelegate {
 public:
  bool selfContained() const { return rootSeen_ && !foreign_; }

  void didStartElement(XmlParser& parser, const XmlName& name, const XmlAttributes& attributes) override {
    const QString element = localName(name.qualifiedName);
    if (!rootSeen_) {
      rootSeen_ = true;
      if (element != QLatin1String("svg")) return refuse(parser);
    }
    if (element == QLatin1String("script")) return refuse(parser);
    // Names are compared without their prefix, so xlink:href counts as href, and only fragment
    // references such as "#grad" stay allowed.
    for (const XmlAttribute& attribute : attributes) {
      const QString attributeName = localName(attribute.name);
      const QString value = XmlParser::toString(attribute.value).trimmed();
      if (attributeName.startsWith(QLatin1String("on"), Qt::CaseInsensitive)) return refuse(parser);
      if (attributeName == QLatin1String("href") && !value.startsWith(QLatin1Char('#'))) return refuse(parser);
      if (referencesOutside(value)) return refuse(parser);
    }
  }

  void foundCharacters(XmlParser& parser, std::string_view characters) override {
    // Style sheets inside the document may name addresses too.
    if (referencesOutside(XmlParser::toString(characters))) refuse(parser);
  }

 private:
  static QString localName(std::string_view qualified) {
    const QString name = XmlParser::toString(qualified);
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
  }

  // After each "url(" the target, trimmed and stripped of one leading quote, must start with "#":
  // url('#clip') passes, url(pic.png) is refused.
  static bool referencesOutside(const QString& text) {
    qsizetype from = 0;
    while ((from = text.indexOf(QLatin1String("url("), from, Qt::CaseInsensitive)) >= 0) {
      from += 4;
      const QString rest = text.mid(from).trimmed();
      const QString target = rest.startsWith(QLatin1Char('\'')) || rest.startsWith(QLatin1Char('"')) ? rest.mid(1) : rest;
      if (!target.startsWith(QLatin1Char('#'))) return true;
    }
    return text.contains(QLatin1String("@import"), Qt::CaseInsensitive);
  }

  void refuse(XmlParser& parser) {
    foreign_ = true;
    parser.abortParsing();
  }

  bool rootSeen_ = false;
  bool foreign_ = false;
};

}  // namespace

std::optional<QImage> IconPicture::decode(const QByteArray& bytes) {
  if (bytes.isEmpty()) return std::nullopt;
  limitDecodeAllocations();
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Format and declared size are checked before read(), so neither a vector document nor an
  // oversized canvas is decoded here.
  if (!reader.canRead() || isVectorFormat(reader.format()) || !fitsDecodeLimit(reader.size())) return std::nullopt;
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  return image;
}

QByteArray IconPicture::handedOn(const QByteArray& bytes, const QImage& image) {
  // A 300 × 300 picture comes back byte for byte; a 500 × 400 one is redrawn at 188 × 188.
  if (image.width() <= kWidestKept) return bytes;
  const QImage reduced = AppKitCommon::resizedImage(image, QSize(kReducedSide, kReducedSide));
  return encoded(reduced).value_or(bytes);
}

std::optional<QByteArray> IconPicture::acceptedIcon(const QByteArray& bytes, double widestRatio) {
  const std::optional<QImage> image = decode(bytes);
  // With a ratio of 1.4, a 140 × 100 picture passes and a 141 × 100 one is refused.
  if (!image || image->width() > widestRatio * image->height()) return std::nullopt;
  return handedOn(bytes, *image);
}

std::optional<QByteArray> IconPicture::encoded(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
  return bytes;
}

bool IconPicture::isSelfContainedVector(const QByteArray& document) {
  VectorContentCheck check;
  XmlParser parser(document);
  parser.setDelegate(&check);
  // Both must succeed; an empty document never sets rootSeen_ and so fails.
  return parser.parse() && check.selfContained();
}

std::optional<QByteArray> IconPicture::renderVector(const QByteArray& document) {
  if (!isSelfContainedVector(document)) return std::nullopt;
  QSvgRenderer renderer(document);
  if (!renderer.isValid()) return std::nullopt;
  QImage picture(kVectorSide, kVectorSide, QImage::Format_ARGB32_Premultiplied);
  // A new QImage's pixels are not initialised, so the background is cleared before drawing.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing, true);
  renderer.render(&painter, QRectF(0, 0, kVectorSide, kVectorSide));
  // Ended before encoding so every drawing step has reached the picture.
  painter.end();
  return encoded(picture);
}

}  // namespace tidewell
