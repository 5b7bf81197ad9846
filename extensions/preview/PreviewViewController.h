#pragma once

#include "platform/runtime/Error.h"
#include "platform/searchindex/SearchableItem.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace Ui {
class PreviewViewController;
}

namespace tidewell {

class UrlSession;

// The preview of one article of the search index: its title, summary, feed,
// date and picture. It reads the index and nothing else of the program's
// files, and writes nothing (its picture download keeps no cache).
class PreviewViewController : public QWidget {
  Q_OBJECT
 public:
  // Runs exactly once per preparation, on the main thread, when the preview is
  // complete (with its picture, if it has one). A failed lookup shows its text
  // in the summary and still completes without an error; only a preparation
  // overtaken by a later one, or whose window went away, ends with an error.
  using Completion = std::function<void(const std::optional<Error>& error)>;

  static QString errorDomain();  // "PreviewViewController"
  enum ErrorCode { Cancelled = 1 };

  // Identifiers longer than this name no article; they are not looked up.
  static constexpr int kMaximumIdentifierLength = 4096;

  explicit PreviewViewController(QWidget* parent = nullptr);
  // Reads the index of that name rather than the program's own.
  PreviewViewController(const QString& indexName, QWidget* parent);
  ~PreviewViewController() override;

  void preparePreviewOfSearchableItem(const QString& identifier, Completion completionHandler);

  QLabel* titleField() const;
  QLabel* descriptionField() const;
  QLabel* dateField() const;
  QLabel* feedField() const;
  QLabel* imageField() const;
  bool showsPicture() const;

  // "2023-04-05 06:07:08 ": the date in UTC, as the preview shows it.
  static QString dateText(const QDateTime& date);

 private:
  struct Lookup {
    std::optional<SearchableItem> item;
    std::optional<Error> error;
  };
  static Lookup lookUp(const QString& indexName, const QString& identifier);
  void present(quint64 query, const Lookup& lookup, Completion completionHandler);
  void showTexts(const SearchableItemAttributeSet& attributes);
  void showPicture(const QImage& picture);

  std::unique_ptr<Ui::PreviewViewController> ui_;
  std::unique_ptr<UrlSession> session_;
  QString indexName_;
  // Counts preparations; only the latest one may change the view.
  quint64 query_ = 0;
};

}  // namespace tidewell
