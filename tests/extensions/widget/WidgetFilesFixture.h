/*
 * Gives each widget test its own empty app-group folder, named in TIDEWELL_APP_GROUP_DIR, plus
 * helpers that fill it. Containers are built in memory and then stored either through the
 * application's WidgetFiles writer or as raw bytes. This lets readers be checked against both
 * well-formed and damaged files. SetUp has to run before any helper, because writeRaw builds its
 * path from group_.
 */
#pragma once

#include "integrations/WidgetContainer.h"
#include "integrations/WidgetFiles.h"
#include "tests/support/TestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tidewell::test {

// A fresh app group for each test, filled through the application's own writers.
class WidgetFilesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    group_ = makeTempFolder(QStringLiteral("group"));
    qputenv("TIDEWELL_APP_GROUP_DIR", group_.toUtf8());
  }

  // Articles a minute apart, newest first, each with a poster when given a base address.
  static tidewell::WidgetContainer container(const QString& identifier, int articles, bool feed = false,
                                             const QString& posterBase = QString()) {
    tidewell::WidgetContainer container;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    container.date = now;
    container.identifier = identifier;
    container.url = QUrl(identifier);
    container.title = QStringLiteral("Harbour");
    container.unread = articles;
    container.feed = feed;
    // Article n gets id p(n+1), title "Article n+1" and a date n minutes before now. With 3
    // articles the dates are now, now-60s and now-120s, so p1 is the newest. The poster is base +
    // "/n+1.png" only when posterBase is not empty.
    for (int n = 0; n < articles; ++n)
      container.items.push_back(
          {QUrl(QStringLiteral("x-coredata://s/Item/p%1").arg(n + 1)),
           QStringLiteral("Article %1").arg(n + 1), now.addSecs(-60 * n), QStringLiteral("Harbour"),
           posterBase.isEmpty() ? std::nullopt
                                : std::optional(posterBase + QStringLiteral("/%1.png").arg(n + 1)),
           std::nullopt});
    return container;
  }

  static void write(const tidewell::WidgetContainer& container) {
    // containerName yields an optional, and an identifier it cannot name stops the helper before
    // anything is written.
    const auto name = tidewell::WidgetFiles::containerName(container.identifier);
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on after a
    // failure here.
    ASSERT_TRUE(name);
    ASSERT_TRUE(tidewell::WidgetFiles::writeWidgetContainer(container, *name, false));
  }

  void writeRaw(const QString& fileName, const QByteArray& bytes) const {
    // fileName is not checked, so tests can place names the application would never produce.
    QFile file(group_ + QChar('/') + fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // WriteOnly truncates an existing file, so a second call with the same name replaces its
    // bytes. The file is flushed and closed when QFile leaves scope.
    file.write(bytes);
  }

  static QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    // Encoding goes through a QBuffer into memory, so no file is touched.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }

  // Absolute path of this test's app-group folder, set in SetUp.
  QString group_;
};

}  // namespace tidewell::test
