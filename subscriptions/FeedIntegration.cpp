#include "subscriptions/FeedIntegration.h"

#include "parsing/OPMLParser.h"
#include "platform/runtime/MainQueue.h"
#include "refresh/SyncManager.h"
#include "store/OPMLExport.h"
#include "subscriptions/FeedIntegrationOperation.h"
#include "subscriptions/SheetAlert.h"

#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>

namespace tidewell {

namespace {

void showAlert(const Error& error, QWidget* window) {
  auto* alert = makeSheetAlert(window, QMessageBox::Warning, QString());
  alert->setText(error.localizedDescription);
  const QString suggestion = error.userInfo.value(QStringLiteral("recoverySuggestion")).toString();
  if (!suggestion.isEmpty()) alert->setInformativeText(suggestion);
  alert->open();
}

}  // namespace

void FeedIntegration::importOPML(QWidget* window) {
  auto* panel = new QFileDialog(window, QStringLiteral("Select an OPML file to import feed subscriptions"));
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setWindowModality(Qt::WindowModal);
  panel->setFileMode(QFileDialog::ExistingFile);
  panel->setAcceptMode(QFileDialog::AcceptOpen);
  panel->setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
  panel->setNameFilters({QStringLiteral("Subscription lists (*.opml *.xml *.OPML *.XML)")});
  QPointer<QWidget> owner(window);
  QObject::connect(panel, &QFileDialog::fileSelected, panel, [owner](const QString& path) {
    if (!path.isEmpty()) parseOPMLFile(path, owner);
  });
  panel->open();
}

void FeedIntegration::exportOPML(QWidget* window) {
  auto* panel = new QFileDialog(
      window, QStringLiteral("Define an OPML filename to export the current feed subscriptions"));
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setWindowModality(Qt::WindowModal);
  panel->setAcceptMode(QFileDialog::AcceptSave);
  panel->setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
  panel->setNameFilters({QStringLiteral("OPML (*.opml)")});
  panel->setDefaultSuffix(QStringLiteral("opml"));
  panel->selectFile(QStringLiteral("Tidewell Export.opml"));
  QPointer<QWidget> owner(window);
  QObject::connect(panel, &QFileDialog::fileSelected, panel, [owner](const QString& path) {
    if (path.isEmpty()) return;
    StorageCommon::exportOPML(QUrl::fromLocalFile(path),
                              [owner](bool success, const std::optional<Error>& error) {
                                if (success || !error) return;
                                MainQueue::async([owner, error] { showAlert(*error, owner); });
                              });
  });
  panel->open();
}

std::optional<QString> FeedIntegration::readFile(const QString& path, Error* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = Error(QStringLiteral("NSCocoaErrorDomain"), 260,
                   QStringLiteral("The file “%1” couldn’t be opened.").arg(QFileInfo(path).fileName()));
    return std::nullopt;
  }
  if (file.size() > kMaximumFileBytes) {
    *error = Error(QStringLiteral("NSCocoaErrorDomain"), 264,
                   QStringLiteral("The file “%1” is too large to be a subscription list.")
                       .arg(QFileInfo(path).fileName()));
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    *error = Error(
        QStringLiteral("NSCocoaErrorDomain"), 261,
        QStringLiteral("The file “%1” couldn’t be opened because the text encoding of its contents can’t be "
                       "determined.")
            .arg(QFileInfo(path).fileName()));
    return std::nullopt;
  }
  return text;
}

std::optional<int> FeedIntegration::countEntries(const QString& opml, Error* error) {
  std::optional<int> count;
  OPMLParser(opml)
      .withCallback([&](const std::vector<std::shared_ptr<OPMLItem>>& items) {
        count = static_cast<int>(items.size());
      })
      .withOnFailure([&](const ParserError& failure) {
        *error = Error(failure.domain, failure.code, failure.localizedDescription,
                       {{QStringLiteral("recoverySuggestion"), failure.localizedRecoverySuggestion}});
      })
      .main();
  return count;
}

void FeedIntegration::parseOPMLFile(const QString& path, QWidget* window) {
  Error error;
  const std::optional<QString> text = readFile(path, &error);
  if (!text) {
    showAlert(error, window);
    return;
  }
  const std::optional<int> count = countEntries(*text, &error);
  if (!count) {
    showAlert(error, window);
    return;
  }
  confirmImport(*count, path, window);
}

std::optional<FeedIntegration::Confirmation> FeedIntegration::confirmation(int count) {
  if (count <= kConfirmAbove) return std::nullopt;
  return Confirmation{QStringLiteral("The selected OPML file contains %1 feeds").arg(count),
                      QStringLiteral("Do you want to proceed?"), QStringLiteral("Import %1 Feeds").arg(count),
                      count > kCriticalAbove ? QMessageBox::Critical : QMessageBox::Warning};
}

void FeedIntegration::confirmImport(int count, const QString& path, QWidget* window) {
  const std::optional<Confirmation> question = confirmation(count);
  if (!question) {
    importFile(path, window);
    return;
  }
  auto* alert = makeSheetAlert(window, question->icon, QString());
  alert->setText(question->text);
  alert->setInformativeText(question->informativeText);
  QPushButton* import = alert->addButton(question->importButton, QMessageBox::AcceptRole);
  alert->addButton(QMessageBox::Cancel);
  alert->setDefaultButton(import);
  QPointer<QWidget> owner(window);
  QObject::connect(alert, &QMessageBox::buttonClicked, alert, [=](QAbstractButton* button) {
    if (button == import) importFile(path, owner);
  });
  alert->open();
}

void FeedIntegration::presentError(const std::optional<Error>& error, QWidget* window) {
  if (error) showAlert(*error, window);
}

void FeedIntegration::importFile(const QString& path, QWidget* window) {
  Error error;
  const std::optional<QString> text = readFile(path, &error);
  if (!text) {
    presentError(error, window);
    return;
  }
  QPointer<QWidget> owner(window);
  queueImport(*text, [owner](std::optional<Error> failure) {
    if (owner) presentError(failure, owner);
  });
}

std::shared_ptr<FeedIntegrationOperation> FeedIntegration::queueImport(
    const QString& opml, std::function<void(std::optional<Error>)> completion) {
  auto operation = std::make_shared<FeedIntegrationOperation>(opml);
  std::weak_ptr<FeedIntegrationOperation> weak = operation;
  operation->setCompletionBlock([weak, completion = std::move(completion)] {
    const auto finished = weak.lock();
    const std::optional<Error> error = finished ? finished->error() : std::nullopt;
    MainQueue::async([error, completion] {
      if (!error) SyncManager::shared().initNextSync(3);
      if (completion) completion(error);
    });
  });
  SyncManager::shared().serviceQueue().addOperation(operation);
  return operation;
}

}  // namespace tidewell
