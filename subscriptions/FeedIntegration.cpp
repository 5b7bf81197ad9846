/*
 * Drives OPML import and export from the user's side. An import runs from a file dialog through
 * parseOPMLFile, which reads the file as UTF-8 and counts its entries with the OPML parser.
 * confirmImport then asks only for large lists, and importFile reads the file again and hands the
 * text to queueImport. queueImport puts a FeedIntegrationOperation on the sync service queue and
 * brings its error and skipped entries back to the main thread for an alert. Failures along the
 * way are shown through showAlert, with parser errors first reworded by readableError.
 */
#include "subscriptions/FeedIntegration.h"

#include "parsing/OPMLParser.h"
#include "platform/runtime/MainQueue.h"
#include "platform/xml/XmlError.h"
#include "refresh/SyncManager.h"
#include "store/OPMLExport.h"
#include "store/TextFunctions.h"
#include "subscriptions/FeedIntegrationOperation.h"
#include "subscriptions/SheetAlert.h"

#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>

namespace tidewell {

namespace {

// These are the keys of Error::userInfo that showAlert reads as the informative and detailed texts
// of its alert.
const QString recoverySuggestionKey = QStringLiteral("recoverySuggestion");
const QString detailKey = QStringLiteral("detail");
// Enough to recognise the entries; the log holds every one.
constexpr int kSkippedShown = 5;
constexpr int kShownAddressLength = 60;
constexpr int kDetailedLength = 300;

// Only the parts the error carries are set; an empty suggestion or detail leaves that part out of
// the alert.
void showAlert(const Error& error, QWidget* window) {
  auto* alert = makeSheetAlert(window, QMessageBox::Warning, QString());
  alert->setText(error.localizedDescription);
  const QString suggestion = error.userInfo.value(recoverySuggestionKey).toString();
  if (!suggestion.isEmpty()) alert->setInformativeText(suggestion);
  const QString detail = error.userInfo.value(detailKey).toString();
  if (!detail.isEmpty()) alert->setDetailedText(detail);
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
  // A guarded pointer is used, so a window closed while the panel is open reaches parseOPMLFile as
  // null rather than dangling.
  QPointer<QWidget> owner(window);
  QObject::connect(panel, &QFileDialog::fileSelected, panel, [owner](const QString& path) {
    // An empty path starts nothing.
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
    // The export reports back through this callback. Only a failure that carries an error is
    // shown, and its alert is raised on the main queue.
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
  // The size is checked before readAll, so a file over kMaximumFileBytes is never loaded into
  // memory.
  if (file.size() > kMaximumFileBytes) {
    *error = Error(QStringLiteral("NSCocoaErrorDomain"), 264,
                   QStringLiteral("The file “%1” is too large to be a subscription list.")
                       .arg(QFileInfo(path).fileName()));
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(bytes);
  // Bytes that are not valid UTF-8 make the decoder report an error, and the whole file is refused
  // rather than imported with replacement characters.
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
  // count is set only by the success callback; the failure callback fills error instead, reworded
  // by readableError.
  OPMLParser(opml)
      .withCallback([&](const std::vector<std::shared_ptr<OPMLItem>>& items) {
        count = static_cast<int>(items.size());
      })
      .withOnFailure([&](const ParserError& failure) {
        *error = readableError(Error(failure.domain, failure.code, failure.localizedDescription,
                                     {{recoverySuggestionKey, failure.localizedRecoverySuggestion}}));
      })
      .main();
  return count;
}

Error FeedIntegration::readableError(const Error& error) {
  // Errors from other domains, such as the file-reading errors of readFile, pass through
  // unchanged.
  if (error.domain != XmlError::parserDomain) return error;
  Error readable = error;
  readable.localizedDescription = QStringLiteral("Could not import the selected file");
  readable.userInfo.insert(
      recoverySuggestionKey,
      QStringLiteral("The file is not a subscription list: it is not well-formed XML, as OPML files are."));
  // The parser's own message is kept under detailKey, where showAlert puts it in the alert's
  // detailed text.
  readable.userInfo.insert(detailKey, error.localizedDescription);
  return readable;
}

std::optional<FeedIntegration::SkippedSummary> FeedIntegration::skippedSummary(
    const std::vector<FeedIntegrationOperation::SkippedEntry>& skipped) {
  if (skipped.empty()) return std::nullopt;
  const qsizetype count = static_cast<qsizetype>(skipped.size());
  SkippedSummary summary;
  summary.text = count == 1 ? QStringLiteral("1 entry was skipped")
                            : QStringLiteral("%1 entries were skipped").arg(count);
  const auto line = [](const FeedIntegrationOperation::SkippedEntry& entry, qsizetype length) {
    const QString title = htmlDecodedPlainText(entry.title).trimmed();
    const auto cut = [length](const QString& text) {
      // A cut text keeps length - 1 characters plus the ellipsis, so it is exactly length long: a
      // 75-character address at length 60 becomes its first 59 characters and an ellipsis.
      return text.size() <= length ? text : text.left(length - 1) + QStringLiteral("…");
    };
    const QString address = entry.address.isEmpty() ? QStringLiteral("(no address)") : cut(entry.address);
    return QStringLiteral("• %1%2 (%3)")
        .arg(title.isEmpty() ? QString() : cut(title) + QStringLiteral(": "), address, entry.reason);
  };
  QStringList lines;
  for (qsizetype index = 0; index < std::min<qsizetype>(count, kSkippedShown); ++index)
    lines << line(skipped[static_cast<size_t>(index)], kShownAddressLength);
  // Example: with 8 skipped entries, the first 5 are shown followed by the line "…and 3 more". The
  // detailed text lists all 8, cut at 300 characters instead of 60.
  if (count > kSkippedShown)
    lines << QStringLiteral("…and %1 more, listed under Show Details.").arg(count - kSkippedShown);
  summary.informativeText =
      QStringLiteral("These entries of the file were not subscribed to:\n") + lines.join(QLatin1Char('\n'));
  QStringList all;
  for (const FeedIntegrationOperation::SkippedEntry& entry : skipped) all << line(entry, kDetailedLength);
  summary.detailedText = all.join(QLatin1Char('\n'));
  return summary;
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
  // Only the count is carried on; importFile reads the file again after any confirmation.
  confirmImport(*count, path, window);
}

std::optional<FeedIntegration::Confirmation> FeedIntegration::confirmation(int count) {
  // Example: 20 entries import without a question, 21 to 100 ask with a warning icon, and 101 or
  // more ask with a critical one.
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
  // The import button is the default, so Return confirms. Cancel only closes the alert, because no
  // button other than import starts the import.
  alert->setDefaultButton(import);
  QPointer<QWidget> owner(window);
  QObject::connect(alert, &QMessageBox::buttonClicked, alert, [=](QAbstractButton* button) {
    // path and owner are captured by value; the guarded owner may be null by the time the button
    // is clicked.
    if (button == import) importFile(path, owner);
  });
  alert->open();
}

void FeedIntegration::presentError(const std::optional<Error>& error, QWidget* window) {
  // No error means nothing is shown; otherwise the error is reworded for the user first.
  if (error) showAlert(readableError(*error), window);
}

void FeedIntegration::importFile(const QString& path, QWidget* window) {
  Error error;
  const std::optional<QString> text = readFile(path, &error);
  if (!text) {
    presentError(error, window);
    return;
  }
  QPointer<QWidget> owner(window);
  queueImport(*text, [owner](const std::optional<Error>& failure,
                             const std::vector<FeedIntegrationOperation::SkippedEntry>& skipped) {
    // A closed window ends the report; the import itself has already finished by then.
    if (!owner) return;
    if (failure) {
      presentError(failure, owner);
      return;
    }
    // Entries the import left out would otherwise just be missing from the list.
    if (const std::optional<SkippedSummary> summary = skippedSummary(skipped)) {
      auto* alert = makeSheetAlert(owner, QMessageBox::Information, QString());
      alert->setText(summary->text);
      alert->setInformativeText(summary->informativeText);
      alert->setDetailedText(summary->detailedText);
      alert->open();
    }
  });
}

std::shared_ptr<FeedIntegrationOperation> FeedIntegration::queueImport(const QString& opml,
                                                                       ImportCompletion completion) {
  auto operation = std::make_shared<FeedIntegrationOperation>(opml);
  // The block refers to the operation only weakly, so the operation is not kept alive by a block
  // set on itself. If the operation is gone, the block reports no error and no skipped entries.
  std::weak_ptr<FeedIntegrationOperation> weak = operation;
  operation->setCompletionBlock([weak, completion = std::move(completion)] {
    const auto finished = weak.lock();
    const std::optional<Error> error = finished ? finished->error() : std::nullopt;
    std::vector<FeedIntegrationOperation::SkippedEntry> skipped;
    if (finished) skipped = finished->skippedEntries();
    // The error and skipped entries are copied out before the hop to the main queue. There, the
    // next sync is started only after an import without error, and then the completion runs.
    MainQueue::async([error, skipped = std::move(skipped), completion] {
      if (!error) SyncManager::shared().initNextSync(3);
      if (completion) completion(error, skipped);
    });
  });
  SyncManager::shared().serviceQueue().addOperation(operation);
  return operation;
}

}  // namespace tidewell
