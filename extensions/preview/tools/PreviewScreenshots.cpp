// Pictures of the preview window, light and dark, made in a fresh home: an
// article goes into the search index with a picture this tool serves itself on
// loopback, then the preview shows it (and an identifier the index lacks).
//
//   tidewell-preview-screenshots --output DIR
#include "extensions/preview/PreviewViewController.h"
#include "platform/searchindex/SearchableIndex.h"
#include "tools/screenshots/ScreenshotSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>

namespace {

using namespace tidewell;
using screenshots::darkPalette;
using screenshots::waitFor;

// A harbour at dusk, so the picture looks like an article's and not like a test card.
QByteArray harbourPicture() {
  // 960 x 540, larger than the preview's 480 x 260 box, so the preview scales it down; the sky
  // fills the top 330 rows and the sea the remaining 210.
  QImage image(960, 540, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 330);
  sky.setColorAt(0, QColor(0x1f, 0x3b, 0x63));
  sky.setColorAt(1, QColor(0xf2, 0xa6, 0x5a));
  painter.fillRect(0, 0, 960, 330, sky);
  painter.setBrush(QColor(0xff, 0xd2, 0x7f));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(640, 320), 60, 60);
  QLinearGradient sea(0, 330, 0, 540);
  sea.setColorAt(0, QColor(0x2c, 0x5d, 0x7c));
  sea.setColorAt(1, QColor(0x0d, 0x23, 0x36));
  painter.fillRect(0, 330, 960, 210, sea);
  painter.setPen(QPen(QColor(255, 255, 255, 60), 3));
  // Wave marks: eight rows 24 pixels apart from y 350, each 36 pixels long every 80, with odd rows
  // shifted by 40.
  for (int row = 0; row < 8; ++row)
    for (int x = (row % 2) * 40; x < 960; x += 80)
      painter.drawLine(x, 350 + row * 24, x + 36, 350 + row * 24);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xee, 0xee, 0xea));
  // The tower narrows from x 200 to 260 at its base to 215 to 245 at y 150, and carries two red
  // bands, a dark lantern room and a lit window.
  QPainterPath tower;
  tower.moveTo(200, 330);
  tower.lineTo(215, 150);
  tower.lineTo(245, 150);
  tower.lineTo(260, 330);
  painter.drawPath(tower);
  painter.setBrush(QColor(0xc0, 0x39, 0x2b));
  painter.drawRect(QRectF(212, 200, 36, 24));
  painter.drawRect(QRectF(207, 260, 46, 24));
  painter.setBrush(QColor(0x33, 0x33, 0x33));
  painter.drawRect(QRectF(210, 120, 40, 30));
  painter.setBrush(QColor(0xff, 0xf1, 0xa8));
  painter.drawRect(QRectF(218, 126, 24, 18));
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // PNG, which the preview's decoder recognises from the content.
  image.save(&buffer, "PNG");
  return png;
}

// Answers every request with the picture.
void servePicture(QTcpServer& server, const QByteArray& picture) {
  // The connection lambda holds the server by reference, so the server must outlive it; main keeps
  // it until it returns.
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, picture] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, picture] {
        // Answers once the data read contains the end of the headers; the request line itself is
        // never looked at, so every path gets the picture.
        if (!socket->readAll().contains("\r\n\r\n")) return;
        // Content-Length and "Connection: close" tell the client where the body ends;
        // disconnectFromHost first sends what is still buffered.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(picture.size()) + "\r\n\r\n" + picture);
        socket->disconnectFromHost();
      });
      // Each socket deletes itself after disconnecting, so the server keeps no list of them.
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

// Writes one article into the default index, the one a default PreviewViewController reads; its
// cameraOwner is the loopback picture address, and its date, three hours back, gives the date line
// something to show.
bool indexArticle(const QUrl& picture) {
  SearchableItem item;
  item.uniqueIdentifier = QStringLiteral("screenshot-article");
  item.domainIdentifier = QStringLiteral("https://example.org/harbour-log.xml");
  SearchableItemAttributeSet& attributes = item.attributeSet;
  attributes.identifier = item.uniqueIdentifier;
  attributes.title = QStringLiteral("Spring tide warning for the outer moorings");
  attributes.contentDescription = QStringLiteral(
      "Skippers on the outer moorings should check their lines before Thursday's spring tide, which is "
      "expected to run half a metre above the charted height. The harbour master asks owners who cannot "
      "come down themselves to let the office know, so that the launch crew can look in on their boats.");
  attributes.contentCreationDate = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600);
  attributes.containerTitle = QStringLiteral("Harbour Log");
  attributes.containerIdentifier = item.domainIdentifier;
  attributes.containerDisplayName = QStringLiteral("RSS");
  attributes.cameraOwner = picture.toString();
  SearchableIndex index;
  std::optional<Error> failure;
  index.beginIndexBatch();
  // failure is checked right after each call, so this relies on the callbacks having run by then;
  // an indexing error skips ending the batch, and either failure is printed and returns false.
  index.indexSearchableItems({item}, [&failure](const std::optional<Error>& error) { failure = error; });
  if (!failure)
    index.endIndexBatch(QByteArray(), [&failure](const std::optional<Error>& error) { failure = error; });
  if (failure) std::fprintf(stderr, "%s\n", qPrintable(failure->localizedDescription));
  return !failure;
}

bool shoot(const QString& identifier, const QString& path) {
  // A fresh widget per shot, so no query number or picture carries over from the previous one.
  PreviewViewController preview;
  preview.resize(520, 420);
  preview.show();
  bool done = false;
  preview.preparePreviewOfSearchableItem(identifier, [&done](const std::optional<Error>&) { done = true; });
  // Waits up to 30 seconds; a timeout is only reported, and the window is still saved as it
  // stands.
  if (!waitFor([&done] { return done; }, 30000)) std::fprintf(stderr, "The preview did not complete\n");
  // Resized after completion so the window fits a picture that arrived late.
  preview.adjustSize();
  screenshots::settle();
  return screenshots::save(preview.grab(), path);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The Fusion style takes the light and dark palettes the same way whatever the desktop's own
  // style is.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QCommandLineParser parser;
  parser.addOption(
      {QStringLiteral("output"), QStringLiteral("Folder of the pictures."), QStringLiteral("folder")});
  parser.process(app);
  const QString output = parser.value(QStringLiteral("output"));
  if (output.isEmpty()) {
    std::fprintf(stderr, "usage: tidewell-preview-screenshots --output DIR\n");
    return 2;
  }
  QDir().mkpath(output);
  QTcpServer server;
  // Listens on loopback only; with no port given, the system picks a free one, read back below for
  // the picture address.
  if (!server.listen(QHostAddress::LocalHost)) return 1;
  servePicture(server, harbourPicture());
  if (!indexArticle(QUrl(QStringLiteral("http://127.0.0.1:%1/harbour.png").arg(server.serverPort()))))
    return 1;

  int failures = 0;
  // Each palette gives two pictures, the article and an identifier the index lacks, which shows
  // the "No title" and "No content" texts; four files in all, and any save that fails makes the
  // status 1.
  for (const auto& [palette, name] :
       {std::pair(QApplication::style()->standardPalette(), "light"), std::pair(darkPalette(), "dark")}) {
    QApplication::setPalette(palette);
    failures +=
        !shoot(QStringLiteral("screenshot-article"), QStringLiteral("%1/preview-%2.png").arg(output, name));
    failures += !shoot(QStringLiteral("no such article"),
                       QStringLiteral("%1/preview-no-article-%2.png").arg(output, name));
  }
  return failures == 0 ? 0 : 1;
}
