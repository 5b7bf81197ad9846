/*
 * Writes the subscription list as OPML on the managed object context's queue. exportOPML fetches
 * the user folders and hands them to writeOPMLBody, which also fetches the feeds outside any
 * folder, appends their outlines and then each folder's, and closes the document; xmlEscaped
 * cleans every attribute value. The text is written through QSaveFile, and the completion gets
 * either success or an error naming the step that failed.
 */
#include "store/OPMLExport.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CheckedFetch.h"
#include "store/CoreDataStackManager.h"
#include "store/StoragePredicates.h"
#include "store/TextFunctions.h"

namespace tidewell::StorageCommon {

namespace {

// Written before any outline; every outline after it lies inside the body element.
const QString kHeader = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<opml version=\"1.0\">\n"
    "    <head>\n"
    "        <title>Tidewell</title>\n"
    "    </head>\n"
    "    <body>\n");
const QString kFooter = QStringLiteral(
    "    </body>\n"
    "</opml>\n");

// Loose feeds and folders sit at 8 spaces, one level inside body; feeds inside a folder at 12.
constexpr int kFolderIndent = 8;
constexpr int kFeedInFolderIndent = 12;

// The Char production of XML 1.0: tab, line feed, carriage return and ranges that leave out the
// other controls, the surrogate block and U+FFFE and U+FFFF.
bool isXmlCharacter(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// A lone surrogate is no character at all and goes too.
QString withoutForbiddenCharacters(const QString& text) {
  QString kept;
  kept.reserve(text.size());
  // Example: U+1F600 as the pair D83D DE00 is kept as both units; D83D alone, U+0001 and U+FFFE
  // are dropped.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar unit = text.at(i);
    if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      if (isXmlCharacter(QChar::surrogateToUcs4(unit, text.at(i + 1)))) kept.append(text.mid(i, 2));
      // Skips the low half that was just read together with its high half.
      ++i;
    } else if (!unit.isSurrogate() && isXmlCharacter(unit.unicode())) {
      kept.append(unit);
    }
  }
  return kept;
}

Error storeError(int code, const QString& description, const StoreError& cause) {
  // The store error's domain, code and message travel in the info, so the caller can tell what
  // failed beneath.
  return Error(opmlExportErrorDomain, code, description,
               {{QStringLiteral("underlyingDomain"), StoreError::domain()},
                {QStringLiteral("underlyingCode"), cause.codeValue()},
                {QStringLiteral("reason"), cause.message}});
}

// Feeds within a folder in their sidebar order.
void sortLikeTheSidebar(std::vector<Channel*>& feeds) {
  static const std::vector<SortDescriptor> order{{QStringLiteral("position"), true},
                                                 {QStringLiteral("title"), true, true}};
  // Stable, so feeds equal in both keys keep the order categoryChannels gave.
  std::stable_sort(feeds.begin(), feeds.end(), [](const Channel* left, const Channel* right) {
    for (const SortDescriptor& descriptor : order)
      if (const int result = descriptor.compare(left, right); result != 0) return result < 0;
    return false;
  });
}

void appendFeedOutline(QString& text, const Channel& feed, int indent) {
  const auto title = feed.title();
  const auto address = feed.url();
  // A feed without title or address writes no outline at all.
  if (!title || !address) return;
  const QString escapedTitle = xmlEscaped(*title);
  // The title fills both text and title; a feed without type is written as rss.
  text += QString(indent, u' ') + QStringLiteral("<outline type=\"") +
          xmlEscaped(feed.type().value_or(QStringLiteral("rss"))) + QStringLiteral("\" text=\"") +
          escapedTitle + QStringLiteral("\" title=\"") + escapedTitle + QStringLiteral("\" xmlUrl=\"") +
          xmlEscaped(*address) + u'"';
  // description appears only when the summary reduces to plain text.
  if (const auto summary = feed.summary())
    if (const auto description = plainTextSummary(*summary))
      text += QStringLiteral(" description=\"") + xmlEscaped(*description) + u'"';
  if (const auto website = feed.website(); website && !website->isEmpty())
    text += QStringLiteral(" htmlUrl=\"") + xmlEscaped(*website) + u'"';
  text += QStringLiteral("></outline>\n");
}

void appendFolder(QString& text, const Category& folder) {
  const auto title = folder.title();
  // An untitled folder is skipped together with its feeds.
  if (!title) return;
  text += QString(kFolderIndent, u' ') + QStringLiteral("<outline text=\"") + xmlEscaped(*title) +
          QStringLiteral("\">\n");
  std::vector<Channel*> feeds = folder.categoryChannels();
  sortLikeTheSidebar(feeds);
  for (const Channel* feed : feeds) appendFeedOutline(text, *feed, kFeedInFolderIndent);
  text += QString(kFolderIndent, u' ') + QStringLiteral("</outline>\n");
}

std::optional<Error> writeAtomically(const QString& text, const QUrl& url) {
  const QString path = url.toLocalFile();
  const auto notWritten = [&](const QString& reason) {
    return Error(
        opmlExportErrorDomain, opmlNotWritten,
        QStringLiteral("The subscription list could not be saved as “%1”.").arg(QFileInfo(path).fileName()),
        {{QStringLiteral("reason"), reason}});
  };
  // Non-file addresses are refused before anything is opened.
  if (!url.isLocalFile() || path.isEmpty()) return notWritten(QStringLiteral("Not a file address."));
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves the old file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return notWritten(file.errorString());
  const QByteArray bytes = text.toUtf8();
  // A short write and a failed commit both report the save file's error text.
  if (file.write(bytes) != bytes.size() || !file.commit()) return notWritten(file.errorString());
  return std::nullopt;
}

}  // namespace

QString xmlEscaped(const QString& text) {
  QString escaped = withoutForbiddenCharacters(text);
  // Ampersands first, so the entities written next are not escaped again.
  escaped.replace(u'&', QStringLiteral("&amp;"));
  // Example: Tom & "Jerry" becomes Tom &amp; &quot;Jerry&quot;.
  escaped.replace(u'"', QStringLiteral("&quot;"));
  escaped.replace(u'\'', QStringLiteral("&#39;"));
  escaped.replace(u'>', QStringLiteral("&gt;"));
  escaped.replace(u'<', QStringLiteral("&lt;"));
  return escaped;
}

void exportOPML(const QUrl& url, OPMLExportCompletion completion) {
  exportOPML(*CoreDataStackManager::shared().managedObjectContext(), url, std::move(completion));
}

void exportOPML(ManagedObjectContext& context, const QUrl& url, OPMLExportCompletion completion) {
  // Only folders with system 0 are exported, in categorySortDescriptors order.
  FetchRequest request(Category::entity(), Predicate::fromFormat(QStringLiteral("system == 0")),
                       categorySortDescriptors());
  // The context is captured by reference and must outlive the queued work.
  context.perform([&context, request = std::move(request), url, completion = std::move(completion)] {
    writeOPMLBody(context, request, kHeader, url, completion);
  });
}

void writeOPMLBody(ManagedObjectContext& context, const FetchRequest& request, QString text, const QUrl& url,
                   const OPMLExportCompletion& completion) {
  StoreError fetchError;
  // One error object serves both fetches; each failure returns at once, before any file is
  // touched.
  const auto folders = checkedFetch(context, request, fetchError);
  if (!folders)
    return completion(false, storeError(opmlFoldersUnreadable,
                                        QStringLiteral("The folders could not be read."), fetchError));
  // Feeds outside any folder come first, as outlines of their own; the smart
  // lists are not subscriptions.
  std::vector<SortDescriptor> feedOrder{{QStringLiteral("position"), true},
                                        {QStringLiteral("title"), true, true}};
  const FetchRequest looseFeedsRequest(
      Channel::entity(), Predicate::fromFormat(QStringLiteral("channel_category == nil AND system != 1")),
      std::move(feedOrder));
  const auto looseFeeds = checkedFetch(context, looseFeedsRequest, fetchError);
  if (!looseFeeds)
    return completion(
        false, storeError(opmlFeedsUnreadable, QStringLiteral("The feeds could not be read."), fetchError));

  for (ManagedObject* object : *looseFeeds)
    if (const auto* feed = qobject_cast<const Channel*>(object))
      appendFeedOutline(text, *feed, kFolderIndent);
  for (ManagedObject* object : *folders)
    if (const auto* folder = qobject_cast<const Category*>(object)) appendFolder(text, *folder);
  text += kFooter;

  // The completion is called exactly once on each path.
  if (auto error = writeAtomically(text, url)) return completion(false, error);
  completion(true, std::nullopt);
}

}  // namespace tidewell::StorageCommon
