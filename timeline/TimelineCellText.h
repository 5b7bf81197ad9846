#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

class Item;

// What a timeline cell shows, decided without widgets.
namespace TimelineCellText {

struct Texts {
  QString title;
  QString description;
  bool rightToLeft = false;
};

// A title starting (or else ending) with a Hebrew or Arabic letter reads right to left.
bool rightToLeft(const QString& title);
// Title and description from an article's title and summary; an untitled
// article takes its summary's first sentence as its title.
Texts texts(const QString& title, const QString& summary);
// "1 item", "2 unread items", "0 favorite" by the sidebar filter.
QString countText(qint64 filterMode, int count);

struct MediaFacts {
  bool embedded = false;
  QString url;
  QString type;
};

enum class PictureKind { none, still, video };
struct Picture {
  PictureKind kind = PictureKind::none;
  QString url;
};
// The picture a cell shows: the poster, else the first media row in a fixed
// order (embedded ones first, then by address) so a cell looks the same on every run.
Picture picture(const QString& poster, std::vector<MediaFacts> media);
Picture pictureOf(const Item& item);

}  // namespace TimelineCellText

}  // namespace tidewell
