#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "parsing/OPMLItem.h"
#include "parsing/ParserError.h"
#include "platform/xml/XmlParserDelegate.h"

namespace tidewell {

// Turns an OPML subscription list into a flat list of feeds, each with the
// name and position of its folder; feeds outside any folder belong to
// "Subscriptions". Runs synchronously in `main` and calls exactly one closure.
class OPMLParser : private XmlParserDelegate {
 public:
  static inline const QString errorDomain = QStringLiteral("OPMLParser");
  static constexpr int notOPMLCode = 977;
  static inline const QString defaultCategory = QStringLiteral("Subscriptions");

  explicit OPMLParser(std::optional<QString> content);

  OPMLParser& withCallback(std::function<void(const std::vector<std::shared_ptr<OPMLItem>>&)> callback);
  OPMLParser& withOnFailure(std::function<void(const ParserError&)> onFailure);

  void main();
  // May be called from another thread while `main` runs.
  void cancel() { cancelled_ = true; }

  static ParserError notOPMLError();

  // Feed outlines left out of the list because their address is empty or no
  // address at all, each with that address as written (empty when none), so the
  // import can name them. Complete once `main` has called back.
  const std::vector<std::shared_ptr<OPMLItem>>& refusedItems() const { return refused_; }

 private:
  struct OpenOutline {
    bool isFolder;
    QString enclosingCategory;
    int enclosingCategoryOrder;
  };

  void didStartElement(XmlParser&, const XmlName&, const XmlAttributes&) override;
  void didEndElement(XmlParser&, const XmlName&) override;
  void parserDidEndDocument(XmlParser&) override;
  bool stopWhenCancelled(XmlParser& parser);

  static bool isFolderOutline(const XmlAttributes& attributes);
  void openFolder(const XmlAttributes& attributes);
  void addFeed(const XmlAttributes& attributes);
  void fail(const ParserError& error);

  std::function<void(const std::vector<std::shared_ptr<OPMLItem>>&)> callback_;
  std::function<void(const ParserError&)> onFailure_;
  std::optional<QString> content_;
  QStringList categories_;
  std::vector<std::shared_ptr<OPMLItem>> items_;
  std::vector<std::shared_ptr<OPMLItem>> refused_;
  bool isOPML_ = false;
  QString currentCategory_ = defaultCategory;
  int currentCategoryOrder_ = 0;
  std::vector<OpenOutline> openOutlines_;
  std::atomic<bool> cancelled_ = false;
  bool finished_ = false;
};

}  // namespace tidewell
