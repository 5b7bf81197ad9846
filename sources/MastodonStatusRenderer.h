#pragma once

#include "sources/ClientResult.h"
#include "sources/MastodonAccount.h"
#include "sources/MastodonAttachment.h"
#include "sources/MastodonCard.h"
#include "sources/MastodonStatus.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tidewell {

// Turns a status into the HTML card the article view shows, and a thread into a
// row of cards. The fragment relies on the page around it for its class names,
// the picture viewer `startDiaShow` and the icons it names by file name.
//
// Everything a server sends is untrusted: texts are escaped for where they go,
// only http and https addresses reach href, src, poster or the click handler
// (any other becomes empty, or leaves out the picture or video it would show),
// and the status text and card descriptions go through HtmlSanitizer. The author
// block is written in its place directly rather than through a marker replaced
// afterwards, so a server text holding the marker stays text.
class MastodonStatusRenderer {
 public:
  using ConversationCompletion = std::function<void(ClientResult<QString>)>;

  // `timeZone` (an ICU zone name) is the one the date line is written in; the
  // system's own unless given.
  explicit MastodonStatusRenderer(QString timeZone = QString());

  // Empty when the shown status (the boosted one for a boost) has no address.
  QString renderStatusHTML(const MastodonStatus& status, bool primary) const;
  // `data` is the body of a thread answer; `statusHTML` the card of the status itself.
  // The completion runs on the calling thread before this returns.
  void renderConversation(const std::optional<QByteArray>& data, bool onlyParent, const QString& statusHTML,
                          const ConversationCompletion& completion) const;

  static QString renderVideoHTML(const MastodonAttachment& attachment);
  static QString renderAudioHTML(const MastodonAttachment& attachment);
  static QString renderPictureHTML(const MastodonAttachment& attachment);
  static QString renderGalleryHTML(const std::vector<MastodonAttachment>& attachments);
  static QString renderCardHTML(const MastodonCard& card, bool large);
  static QString accountHandle(const MastodonAccount& account);
  static QString renderAuthorHTML(const MastodonAccount& account);

  // "MMM dd, yyyy 'at' HH:mm" in English, in the renderer's time zone.
  QString dateLine(const QDateTime& date) const;

 private:
  QString mediaOrCardHTML(const MastodonStatus& shown, bool primary) const;

  QString timeZone_;
};

}  // namespace tidewell
