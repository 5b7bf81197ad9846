/*
 * Turns a feed candidate into what a list row shows: a label that joins its plain-text title to a
 * kind or format word, and a small square badge drawn in code for its kind. The label uses
 * kindWord whenever no format word is given, and icon draws each badge once.
 */
#include "subscriptions/CandidateDisplay.h"

#include "store/TextFunctions.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tidewell {

namespace {

// The kinds' badges: drawn, so the sheets need no picture files and stay sharp.
QIcon badge(const QColor& colour, const QString& letter) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(1, 1, 30, 30), 7, 7);
  painter.fillPath(shape, colour);
  QFont font = painter.font();
  font.setBold(true);
  // Two-character labels get the smaller size so they fit the 30-pixel square that a single
  // character fills at 20.
  font.setPixelSize(letter.size() > 1 ? 13 : 20);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, letter);
  return QIcon(pixmap);
}

}  // namespace

QString CandidateDisplay::kindWord(FeedType type) {
  switch (type) {
    case FeedType::json:
      return QStringLiteral("JSON");
    case FeedType::mastodon:
      return QStringLiteral("Mastodon");
    case FeedType::rss:
    // The twitter kind has no word of its own, so its label reads RSS.
    case FeedType::twitter:
      break;
  }
  return QStringLiteral("RSS");
}

QString CandidateDisplay::title(const FeedlyResult& candidate, const QString& formatWord) {
  return htmlDecodedPlainText(candidate.feedTitle()) + QLatin1Char(' ') +
         (formatWord.isEmpty() ? kindWord(candidate.feedType()) : formatWord);
}

QIcon CandidateDisplay::icon(FeedType type) {
  // Each badge is drawn the first time its kind is asked for and reused after that; the twitter
  // kind gets an empty icon.
  switch (type) {
    case FeedType::rss: {
      static const QIcon rss = badge(QColor(0xF2, 0x8C, 0x28), QStringLiteral("\u25CF"));
      return rss;
    }
    case FeedType::json: {
      static const QIcon json = badge(QColor(0x3A, 0x7B, 0xD5), QStringLiteral("{}"));
      return json;
    }
    case FeedType::mastodon: {
      static const QIcon mastodon = badge(QColor(0x63, 0x64, 0xFF), QStringLiteral("M"));
      return mastodon;
    }
    case FeedType::twitter:
      break;
  }
  return {};
}

}  // namespace tidewell
