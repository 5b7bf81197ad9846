#pragma once

#include <QString>
#include <QUrl>

namespace tidewell {

// An address handed to the program from outside (a command-line argument, a
// second start, the share helper), sorted by what it asks for. Only what the
// program can act on safely is accepted: every feed address must end up as an
// http or https address; anything else is refused with a reason for the log.
struct IncomingUrl {
  // Addresses longer than this are refused unread.
  static constexpr int kMaximumLength = 64 * 1024;

  enum class Kind { Invalid, WidgetItem, WidgetContainer, ReadLaterCallback, FeedAddress };

  Kind kind = Kind::Invalid;
  QUrl url;
  // WidgetItem: the article's object URI; WidgetContainer: the source
  // identifier (empty for the default container); FeedAddress: the text the
  // add-feed sheet starts with.
  QString value;
  QString refusal;

  static IncomingUrl classify(const QString& text);
};

}  // namespace tidewell
