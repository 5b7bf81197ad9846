#pragma once

#include <QString>

namespace tidewell {

// A post without a title of its own, cut into a short headline and the rest (which may
// be empty), for the article list and the article view.
struct PostHeadline {
  QString headline;
  QString rest;
};

PostHeadline splitHeadline(const QString& text);

// The first character in title case, then the whole trimmed. Product names such as
// "iPhone" are left exactly as written.
QString capitalizingFirstLetter(const QString& text);

}  // namespace tidewell
