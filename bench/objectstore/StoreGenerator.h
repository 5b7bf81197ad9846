#pragma once

#include <QString>

namespace tidewell::bench {

// The shape of a heavy user's store: folders of feeds, each feed with its articles.
struct StoreShape {
  int folders = 30;
  int feeds = 600;
  int articles = 300000;
};

// Writes a new store at `path` with the application's schema: realistic titles,
// 2 to 20 KB of content per article, a summary, some media, half of it read, a few
// starred. Rows go in directly through SQLite; only the schema comes from the
// object layer. False, with a message on stderr, when it fails.
bool generateStore(const QString& path, const StoreShape& shape);

}  // namespace tidewell::bench
