#pragma once

#include "platform/net/NetError.h"
#include "platform/net/UrlResponse.h"

#include <QDialog>
#include <QUrl>
#include <QVariantList>

#include <memory>
#include <optional>

namespace Ui {
class WhatsNewController;
}

namespace tidewell {

// The list of changes of the installed version: downloaded from the maker's
// server when one is configured, else (and whenever that fails) the copy
// among the application's resources.
class WhatsNewController : public QDialog {
  Q_OBJECT
 public:
  explicit WhatsNewController(QWidget* parent = nullptr);
  ~WhatsNewController() override;

  // The bundled list describes the installed version.
  static bool localWhatsNewIsCurrent();
  // The bundled list is current and this build's list was not settled yet.
  static bool isWhatsNewDue();
  // Offers the window once per run, when due and the store has articles; a
  // store without articles settles this build instead.
  static void showWhatsNewIfDue();

  // The bundled list; none when missing or damaged.
  static std::optional<QVariantList> loadLocalList();
  // The list a remote answer gives: the downloaded array, an empty list for a
  // property list that is no array, the bundled list for anything else.
  static QVariantList listFromRemoteAnswer(const UrlResponse& response, const QByteArray& body,
                                           const std::optional<NetError>& error);
  // Where a "newspage" link leads: its address when that is an absolute web
  // address, else the maker's blog page.
  static QUrl newsPageAddress(const QString& entryUrl);

  QVariantList contentArray() const { return contentArray_; }
  void showList(const QVariantList& list);
  void handleCheck(bool checked);
  Ui::WhatsNewController& ui() { return *ui_; }

 private:
  void startRemoteDownload();
  QWidget* makeEntryView(int row);

  std::unique_ptr<Ui::WhatsNewController> ui_;
  QVariantList contentArray_;
  QString version_;
};

}  // namespace tidewell
