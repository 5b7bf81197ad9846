#pragma once

#include "window/ArticleListPane.h"

#include "platform/predicate/Predicate.h"

class QLabel;
class QListWidget;

namespace tidewell {

// The article list of tests that do not test the real one: the titles of the source's
// articles, newest first, with search and the sync status line.
class PlaceholderArticleListPane : public ArticleListPane {
  Q_OBJECT
 public:
  explicit PlaceholderArticleListPane(QWidget* parent = nullptr);

  void showList(ManagedObject* source, ShowFlags flags) override;
  int actionRow() const override;
  Item* actionItem() const override;
  int rowCount() const override;
  std::optional<QList<ObjectID>> listedUnreadItems(const ManagedObject* source) const override;
  bool containsItem(const Item* item) const override;
  void selectItem(const Item* item) override;
  Item* currentSelectedItem() const override;
  void setCurrentSelectedItem(Item* item) override;
  bool selectNextItem(bool unreadOnly) override;
  bool selectPreviousItem() override;
  void perform(Command command) override;
  void search(const QString& text) override;
  void setStatusLine(const QString& text, bool visible) override;
  void trackSelectionDuringSync(bool) override {}
  void hideReadRowsAfterSync() override {}
  QList<ObjectID> takeScrolledObjectIDs() override;
  void focusList(bool selectFirst) override;
  void setFollowsStoreChanges(bool) override {}
  void applyTheme(const ThemeColors& colors) override;
  QWidget* focusTarget() override;

  // Scrolled-past articles, as the real list collects them; for tests.
  void noteScrolledPast(const ObjectID& item) { scrolled_ << item; }

 private:
  void reload(const ObjectID& keep);
  Item* itemAt(int row) const;

  QListWidget* list_;
  QLabel* status_;
  ObjectID source_;
  QString searchText_;
  ObjectID current_;
  QList<ObjectID> scrolled_;
};

}  // namespace tidewell
