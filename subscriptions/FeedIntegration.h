#pragma once

#include "platform/runtime/Error.h"
#include "subscriptions/FeedIntegrationOperation.h"

#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace tidewell {

// The user's side of OPML: the panels that choose a file to import or export, the
// check that a file is OPML, and the question before a large import.
class FeedIntegration {
 public:
  // Larger imports ask first; larger still, the question is a warning of its own.
  static constexpr int kConfirmAbove = 20;
  static constexpr int kCriticalAbove = 100;
  // No subscription list comes near this; a larger file is refused unread.
  static constexpr qint64 kMaximumFileBytes = 16LL * 1024 * 1024;

  FeedIntegration() = delete;

  static void importOPML(QWidget* window);
  static void exportOPML(QWidget* window);
  // A chosen or dropped file: read, checked, counted, and imported once confirmed.
  static void parseOPMLFile(const QString& path, QWidget* window);
  static void confirmImport(int count, const QString& path, QWidget* window);
  static void presentError(const std::optional<Error>& error, QWidget* window);

  // The confirmation's texts and style for a number of entries; none when the
  // import needs no question.
  struct Confirmation {
    QString text;
    QString informativeText;
    QString importButton;
    QMessageBox::Icon icon;
  };
  static std::optional<Confirmation> confirmation(int count);

  // Reads a file as UTF-8 text; an error a user can read when it cannot.
  static std::optional<QString> readFile(const QString& path, Error* error);
  // The number of feed entries of an OPML text; an error a user can read when it
  // is not OPML.
  static std::optional<int> countEntries(const QString& opml, Error* error);
  // The reader's error in words a user understands: a file that is no XML at all
  // says so, with the parser's own words kept as the detail.
  static Error readableError(const Error& error);

  // What the user is told about entries the import left out; none when it left
  // none out.
  struct SkippedSummary {
    QString text;
    // The first few entries, with why each was not subscribed.
    QString informativeText;
    // Every entry, with why.
    QString detailedText;
  };
  static std::optional<SkippedSummary> skippedSummary(
      const std::vector<FeedIntegrationOperation::SkippedEntry>& skipped);

  using ImportCompletion = std::function<void(
      const std::optional<Error>& error, const std::vector<FeedIntegrationOperation::SkippedEntry>& skipped)>;
  // Queues the import of the file; `completion` (on the main thread) gets the
  // error of a file that is no OPML, or none, and the entries left out.
  static void importFile(const QString& path, QWidget* window);
  static std::shared_ptr<FeedIntegrationOperation> queueImport(const QString& opml,
                                                               ImportCompletion completion);
};

}  // namespace tidewell
