#pragma once

#include "platform/searchindex/SearchableIndex.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tidewell::extension {

// What the desktop's search asks of Tidewell, answered from the article index
// alone: the articles that hold the typed words, what each is called, and what
// to do when the user picks one. The main window is never started to answer.
class DesktopSearch {
 public:
  // The programs a picked result starts.
  struct Programs {
    QString application;  // tidewell, which opens the article (starting if needed)
    QString preview;      // tidewell-preview, which draws the article's preview
  };
  // Starts a program with its arguments, detached from this process.
  using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

  // What the desktop shows of one result.
  struct ResultMeta {
    QString identifier;
    QString name;         // the article's title
    QString description;  // its feed, date and the start of its summary
    std::optional<QString> link;
  };

  // The shell shows a handful; more would only cost time on every key.
  static constexpr int kMaximumResults = 20;
  // Words shorter than this match too much to be worth an answer while typing.
  static constexpr int kShortestQuery = 2;
  // The longest description, so a long summary never fills the shell's list.
  static constexpr int kDescriptionLength = 160;

  DesktopSearch(Programs programs, const QString& indexName = SearchableIndex::defaultName(),
                Launcher launcher = {});

  // The identifiers of the newest articles holding every term; empty for too
  // short a query or when the index cannot be read.
  QStringList results(const QStringList& terms);
  // Results in the order asked for; identifiers the index no longer holds are left out.
  std::vector<ResultMeta> metas(const QStringList& identifiers);

  // Opens the article in Tidewell; false when the index does not hold it or
  // the program cannot be started.
  bool activate(const QString& identifier);
  bool preview(const QString& identifier);
  // Brings Tidewell to the front, for "more results" in the shell.
  bool launchSearch();

  // "Harbour Log · 5 Apr 2023 · The plan keeps …": what a result's second line says.
  static QString description(const SearchableItemAttributeSet& attributes);

 private:
  bool holds(const QString& identifier);

  Programs programs_;
  std::unique_ptr<SearchableIndex> index_;
  Launcher launch_;
};

}  // namespace tidewell::extension
