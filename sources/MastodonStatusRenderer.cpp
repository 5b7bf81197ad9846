/*
 * Renders statuses, and whole conversations, as HTML for display. renderStatusHTML lays out one
 * status: an optional boost banner, the author block, the content, then whatever media or card
 * mediaOrCardHTML chooses, then a line with the date, visibility, application and counts.
 * Addresses pass through HtmlSanitizer::webAddress and are then escaped, plain text is escaped,
 * and server HTML reaches the output only through sanitize. renderConversation decodes a context
 * JSON and places the ancestors, the given status HTML and the descendants in order. Dates are
 * formatted in the time zone chosen at construction.
 */
#include "sources/MastodonStatusRenderer.h"

#include "platform/text/DateFormatter.h"
#include "platform/text/HtmlSanitizer.h"
#include "platform/text/HtmlTokenizer.h"
#include "platform/text/UrlRules.h"
#include "sources/MastodonContext.h"
#include "sources/MastodonDate.h"
#include "sources/NetworkJson.h"
#include "store/TextFunctions.h"

#include <QTimeZone>

namespace tidewell {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");
const QString videoPlayerStyle = QStringLiteral("width: 100%;aspect-ratio: 16 / 9;border-radius:5px;");

QString escapedText(QStringView text) {
  return HtmlSanitizer::escapeHtmlText(text);
}

// An address for href, src or poster: empty unless it is an http or https address.
QString addressAttribute(const QString& address) {
  const std::optional<QString> web = HtmlSanitizer::webAddress(address);
  return web ? HtmlSanitizer::escapeHtmlAttribute(*web) : QString();
}

bool isWebAddress(const QString& address) {
  return HtmlSanitizer::webAddress(address).has_value();
}

// The player address of a video card: the src of the first iframe of the card's
// HTML, when it is an https address. The rest of that HTML is never used.
std::optional<QString> videoPlayerSource(const QString& html) {
  // Only the first iframe start tag is looked at. Once it is reached, the function returns whether
  // or not a qualifying src was found, so later iframes never count.
  HtmlTokenizer tokenizer(html);
  HtmlToken token;
  while (tokenizer.next(token)) {
    if (token.kind != HtmlToken::Kind::StartTag || token.name != QLatin1String("iframe")) continue;
    for (const HtmlAttribute& attribute : token.attributes) {
      if (attribute.name != QLatin1String("src")) continue;
      const std::optional<QString> address = HtmlSanitizer::webAddress(attribute.value);
      // webAddress accepts http as well, so the extra scheme test is what limits the player to
      // https.
      if (address && QUrl(*address).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return address;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

QString hostLine(const QString& cardURL) {
  const std::optional<QString> address = HtmlSanitizer::webAddress(cardURL);
  if (!address) return QString();
  // No host, or an address that is not a web address, gives no host line at all.
  const QString host = QUrl(*address).host();
  if (host.isEmpty()) return QString();
  return QStringLiteral(R"(<div class="tw-card-link"><img src="TwitterLink.svg">)") + escapedText(host) +
         QStringLiteral("</div>");
}

// `image` arrives already checked and escaped by renderCardHTML. The title is escaped and the
// description sanitized here.
QString largeCardHTML(const MastodonCard& card, const QString& image) {
  const QString link = addressAttribute(card.url);
  QString html;
  html += QStringLiteral(R"(<div class="tw-base tw-card-image">)");
  html += QStringLiteral(R"(<a href=")") + link;
  html += QStringLiteral(R"("><img style="width:100%;" src=")") + image;
  html += QStringLiteral(R"("></a>)");
  html += QStringLiteral(R"(</div><div class="tw-base tw-card"><a href=")") + link;
  html += QStringLiteral(R"("><div class="tw-card-header">)") + escapedText(card.title);
  html += QStringLiteral("</div>");
  html += HtmlSanitizer::sanitize(card.description);
  html += hostLine(card.url);
  html += QStringLiteral("</a></div>");
  return html;
}

QString compactCardHTML(const MastodonCard& card, const QString& image) {
  const QString link = addressAttribute(card.url);
  QString html;
  html += QStringLiteral(R"(<div class="tw-base tw-card-compact">)");
  html += QStringLiteral(R"(<div style="flex-basis:100px;flex-grow:0;flex-shrink:0;">)");
  html += QStringLiteral(R"(<a href=")") + link;
  html +=
      QStringLiteral(R"("><img style="height:100%!important;width:100%;object-fit:cover;" src=")") + image;
  html += QStringLiteral(R"("/></a>)");
  html += QStringLiteral("</div>");
  html += QStringLiteral(R"(<div class="tw-card"><a href=")") + link;
  html += QStringLiteral(R"(">)");
  html += QStringLiteral(R"(<div class="tw-box" style="height:1.4em;-webkit-line-clamp:1;">)");
  html += escapedText(card.title);
  html += QStringLiteral("</div>");
  html += QStringLiteral(R"(<div class="tw-card-link tw-box">)");
  html += HtmlSanitizer::sanitize(card.description);
  html += QStringLiteral("</div>");
  html += hostLine(card.url);
  html += QStringLiteral("</a></div>");
  html += QStringLiteral("</div>");
  return html;
}

QString displayNameHTML(const MastodonAccount& account) {
  // Only the first emoji is swapped for an image; any others stay as ":code:" text. Example: "Ann
  // :cat:" with emoji "cat" gives "Ann " followed by the cat image. The username fallback applies
  // only when the account has no emojis.
  const std::vector<MastodonEmoji> emojis = account.emojis();
  if (emojis.empty())
    return escapedText(account.displayName.isEmpty() ? account.username : account.displayName);
  const MastodonEmoji& emoji = emojis.front();
  QString name = account.displayName;
  name.remove(u':' + emoji.shortcode + u':');
  return escapedText(name) + QStringLiteral(R"( <img style="height:14px;width:14px;" title=")") +
         HtmlSanitizer::escapeHtmlAttribute(emoji.shortcode) + QStringLiteral(R"(" src=")") +
         addressAttribute(emoji.url) + QStringLiteral(R"("/>)");
}

QString countLink(const QString& statusURL, const QString& suffix, const QString& title,
                  const QString& iconStyle, const QString& icon, qint64 count) {
  const std::optional<QString> address = HtmlSanitizer::webAddress(statusURL);
  // The suffix is added after the base address is checked. A status URL that is not a web address
  // leaves the href empty. title, iconStyle and icon go in unescaped, so callers pass fixed
  // strings.
  const QString link = address ? HtmlSanitizer::escapeHtmlAttribute(*address + suffix) : QString();
  return QStringLiteral(R"(<a href=")") + link + QStringLiteral(R"(" title=")") + title +
         QStringLiteral(R"(" target="_blank" class="mastodon-specs"><img )") + iconStyle +
         QStringLiteral(R"(src=")") + icon + QStringLiteral(R"("/>&nbsp;)") + QString::number(count) +
         QStringLiteral("</a>");
}

}  // namespace

// An empty zone name means the system's zone.
MastodonStatusRenderer::MastodonStatusRenderer(QString timeZone)
    : timeZone_(timeZone.isEmpty() ? QString::fromUtf8(QTimeZone::systemTimeZoneId()) : std::move(timeZone)) {
}

QString MastodonStatusRenderer::dateLine(const QDateTime& date) const {
  return DateFormatter::cached(QStringLiteral("MMM dd, yyyy 'at' HH:mm"), timeZone_).string(date);
}

QString MastodonStatusRenderer::renderStatusHTML(const MastodonStatus& status, bool primary) const {
  const MastodonStatus& shown = status.reblog ? *status.reblog : status;
  // The date is parsed before the url test. An unreadable date falls back to the current local
  // time instead of dropping the status.
  const QDateTime date = parseMastodonDate(shown.createdAt).value_or(QDateTime::currentDateTime());
  // Without a url nothing at all is rendered, even for a boost whose boosted status lacks one.
  if (!shown.url) return QString();
  const QString& statusURL = *shown.url;

  QString html;
  html += QStringLiteral(R"(<div class="tw)");
  if (primary) html += QStringLiteral("-primary");
  html += QStringLiteral(R"( tw-base tw-user" style=")");
  html += QStringLiteral(R"(border-radius:8px;">)");
  // The banner names the boosting account from the status as given, while everything below uses
  // the shown status.
  if (status.reblog) {
    html += QStringLiteral(
        R"(<div class="mastodon-reblog"><img style="margin-bottom:0;" src="MastodonReboost.svg"/>&nbsp; <a href=")");
    html += addressAttribute(status.account.url);
    html += QStringLiteral(R"(" target="_blank" class="mastodon-reblog">)");
    html += escapedText(status.account.displayName);
    html += QStringLiteral("</a> boosted</div>");
  }
  html += renderAuthorHTML(shown.account);
  // The click target uses uri, not url, and is escaped as a JavaScript string because it sits
  // inside the single-quoted onclick. A uri that is not a web address leaves an empty location.
  const std::optional<QString> statusAddress = HtmlSanitizer::webAddress(shown.uri);
  html += QStringLiteral(R"(<div onclick="location.href=')");
  html += statusAddress ? HtmlSanitizer::escapeJavaScriptString(*statusAddress) : QString();
  html += QStringLiteral(R"(';" style="cursor: pointer;">)");
  // The warning text is shown as escaped text above the content; it does not hide the content.
  if (!shown.spoilerText.isEmpty()) {
    html += escapedText(shown.spoilerText);
    html += QStringLiteral("<br>");
  }
  html += HtmlSanitizer::sanitize(shown.content);
  html += QStringLiteral("</div>");
  html += mediaOrCardHTML(shown, primary);
  html += QStringLiteral(R"(<div class="tw-date">)");
  html += escapedText(dateLine(date));
  html += separator;
  // Only public and unlisted statuses get an icon; other visibilities add nothing between the date
  // and the application.
  if (shown.visibility == MastodonVisibility::Public) {
    html += QStringLiteral(
        R"(<a title="Public" class="mastodon-specs"><img style="margin-bottom:-1px;" src="MastodonGlobe.svg"/></a> · )");
  } else if (shown.visibility == MastodonVisibility::Unlisted) {
    html += QStringLiteral(
        R"(<a title="Unlisted" class="mastodon-specs"><img style="margin-bottom:-0.5px;" src="MastodonUnlisted.svg"/></a> · )");
  }
  if (shown.application) {
    const MastodonApplication& application = *shown.application;
    // A website that is no web address is left out, and the name shown as for an
    // application without one.
    if (application.website && isWebAddress(*application.website)) {
      html += QStringLiteral(R"(<a href=")") + addressAttribute(*application.website);
      html += QStringLiteral(R"("  class="mastodon-web">)") + escapedText(application.name);
      html += QStringLiteral("</a>") + separator;
    } else {
      html += escapedText(application.name) + separator;
    }
  }
  // The three counts link to the status address itself, then to its "/reblogs" and "/favourites"
  // pages.
  html += countLink(statusURL, QString(), QStringLiteral("Replies"), QString(),
                    QStringLiteral("MastodonReply.svg"), shown.repliesCount);
  html += separator;
  html += countLink(statusURL, QStringLiteral("/reblogs"), QStringLiteral("Reboosts"), QString(),
                    QStringLiteral("MastodonReboost.svg"), shown.reblogsCount);
  html += separator;
  html += countLink(statusURL, QStringLiteral("/favourites"), QStringLiteral("Favorites"),
                    QStringLiteral(R"(style="margin-bottom:-1px;" )"), QStringLiteral("MastodonStar.svg"),
                    shown.favouritesCount);
  html += QStringLiteral("</div></div>");
  return html;
}

// The first attachment's kind decides what is drawn. Only a set of images can fall through to the
// card.
QString MastodonStatusRenderer::mediaOrCardHTML(const MastodonStatus& shown, bool primary) const {
  const std::vector<MastodonAttachment>& attachments = shown.mediaAttachments;
  if (!attachments.empty()) {
    const MastodonAttachment& first = attachments.front();
    switch (first.type) {
      case MastodonAttachmentType::Video:
        return renderVideoHTML(first);
      case MastodonAttachmentType::Audio:
        return renderAudioHTML(first);
      case MastodonAttachmentType::Gifv:
        return renderPictureHTML(first);
      case MastodonAttachmentType::Image:
        // With several images, a gallery is drawn only when the last one is also an image that
        // differs from the first. Example: [image, video] falls through to the card check, which
        // shows nothing unless the card has an image.
        if (attachments.size() == 1) return renderPictureHTML(first);
        if (attachments.back().type == MastodonAttachmentType::Image && !(attachments.back() == first))
          return renderGalleryHTML(attachments);
        break;
      case MastodonAttachmentType::Unknown:
        break;
    }
  }
  // The large card form is forced only for the primary status when it is not a reply.
  if (shown.card && shown.card->image) return renderCardHTML(*shown.card, primary && !shown.inReplyToID);
  return QString();
}

QString MastodonStatusRenderer::renderVideoHTML(const MastodonAttachment& attachment) {
  // Each renderer checks the kind again, so it returns an empty string when called directly with
  // another kind or with a non-web address.
  if (attachment.type != MastodonAttachmentType::Video || !isWebAddress(attachment.url)) return QString();
  QString html = QStringLiteral(
      R"(<div class="tw-image tw-top-image"><video style="border-radius:5px;width:100%;" src=")");
  html += addressAttribute(attachment.url);
  html += QStringLiteral(R"(" )");
  // The poster attribute appears only when a preview exists; a preview that is not a web address
  // gives an empty poster.
  if (attachment.previewURL) {
    html +=
        QStringLiteral(R"(poster=")") + addressAttribute(*attachment.previewURL) + QStringLiteral(R"(" )");
  }
  html += QStringLiteral("controls></div>");
  return html;
}

QString MastodonStatusRenderer::renderAudioHTML(const MastodonAttachment& attachment) {
  if (attachment.type != MastodonAttachmentType::Audio || !isWebAddress(attachment.url)) return QString();
  return QStringLiteral(R"(<div class="tw-image tw-top-image"><audio style="width:100%;" src=")") +
         addressAttribute(attachment.url) + QStringLiteral(R"(" controls></div>)");
}

QString MastodonStatusRenderer::renderPictureHTML(const MastodonAttachment& attachment) {
  const bool picture =
      attachment.type == MastodonAttachmentType::Image || attachment.type == MastodonAttachmentType::Gifv;
  if (!picture || !isWebAddress(attachment.url)) return QString();
  return QStringLiteral(R"(<div class="tw-image tw-top-image">)") +
         QStringLiteral(R"h(<img class="mastodon-image" onclick="startDiaShow(this)" src=")h") +
         addressAttribute(attachment.url) + QStringLiteral(R"("/></div>)");
}

QString MastodonStatusRenderer::renderGalleryHTML(const std::vector<MastodonAttachment>& attachments) {
  QString html;
  for (const MastodonAttachment& attachment : attachments) {
    if (attachment.type != MastodonAttachmentType::Image || !isWebAddress(attachment.url)) continue;
    // The top, middle and bottom classes come from comparing with the first and last entries of
    // the whole list, not with the images kept. If the first entry is skipped, no image gets the
    // top class.
    if (attachment == attachments.front()) {
      html += QStringLiteral(R"(<div class="tw-image tw-top-image">)");
      html += QStringLiteral(
          R"h(<img class="mastodon-image mastodon-image-top" onclick="startDiaShow(this)" src=")h");
    } else if (attachment == attachments.back()) {
      html += QStringLiteral(R"(<div class="tw-image">)");
      html += QStringLiteral(
          R"h(<img class="mastodon-image mastodon-image-bottom" onclick="startDiaShow(this)" src=")h");
    } else {
      html += QStringLiteral(R"(<div class="tw-image">)");
      html += QStringLiteral(
          R"h(<img class="mastodon-image mastodon-image-middle" onclick="startDiaShow(this)" src=")h");
    }
    html += addressAttribute(attachment.url);
    html += QStringLiteral(R"("/></div>)");
  }
  return html;
}

QString MastodonStatusRenderer::renderCardHTML(const MastodonCard& card, bool large) {
  // A picture that is no web address counts as none.
  if (!card.image || !isWebAddress(*card.image)) return QString();
  // The "<iframe " test runs on a lowercased copy, so the tag is found in any letter case.
  if (card.type == MastodonCard::PreviewType::Video && card.html &&
      card.html->toLower().contains(u"<iframe ")) {
    // The server's player markup is never used as it is: the player is ours,
    // around the address it names. Without a usable address the card shows as a link.
    if (const std::optional<QString> source = videoPlayerSource(*card.html)) {
      return QStringLiteral(R"(<iframe style=")") + videoPlayerStyle + QStringLiteral(R"(" src=")") +
             HtmlSanitizer::escapeHtmlAttribute(*source) +
             QStringLiteral(R"(" frameborder="0" allowfullscreen></iframe>)");
    }
  }
  const QString image = addressAttribute(*card.image);
  // A card wider than 700 is always drawn large. Example: width 800 gives the large form for any
  // status, while width 700 gives the compact form unless `large` is set.
  const bool useLargeForm = large || (card.width && *card.width > 700);
  return useLargeForm ? largeCardHTML(card, image) : compactCardHTML(card, image);
}

QString MastodonStatusRenderer::accountHandle(const MastodonAccount& account) {
  // An acct with "@" is already a full handle: "bob@host" becomes "@bob@host". A local acct "bob"
  // whose profile URL has host H gives "@bob@H". Without a usable host the result is just "@bob".
  if (account.acct.contains(u'@')) return u'@' + account.acct;
  if (const std::optional<QUrl> profile = UrlRules::url(account.url); profile && !profile->host().isEmpty())
    return u'@' + account.username + u'@' + profile->host();
  return u'@' + account.acct;
}

QString MastodonStatusRenderer::renderAuthorHTML(const MastodonAccount& account) {
  QString html;
  html += QStringLiteral(R"(<a href=")") + addressAttribute(account.url);
  html += u'"';
  html +=
      QStringLiteral(R"( title=")") + HtmlSanitizer::escapeHtmlAttribute(htmlDecodedPlainText(account.note));
  html += u'"';
  html += QStringLiteral(
      R"(><div style="width:100%;float:left;line-height:1.6;font-size:12pt;"><div style="float:left;margin-right:10px;margin-bottom:10px;"><img style="width:44px;border-radius:5px;" src=")");
  html += addressAttribute(account.avatar);
  html += QStringLiteral(R"("></div><span style="font-weight:700;">)");
  html += displayNameHTML(account);
  html += QStringLiteral(R"(</span><br><div style="color:#657786;line-height:1.0;font-size:10.8pt;">)");
  html += escapedText(accountHandle(account));
  html += QStringLiteral("</div></div></a><br>");
  return html;
}

void MastodonStatusRenderer::renderConversation(const std::optional<QByteArray>& data, bool onlyParent,
                                                const QString& statusHTML,
                                                const ConversationCompletion& completion) const {
  // A missing body is reported the same way as malformed JSON.
  if (!data) {
    completion(ClientError::malformedJSON());
    return;
  }
  JsonDecodeResult<QJsonValue> json = parseNetworkJson(*data);
  if (!json) {
    completion(std::move(json).takeError());
    return;
  }
  JsonDecodeResult<MastodonContext> context = MastodonContext::fromJson(json.value());
  if (!context) {
    completion(std::move(context).takeError());
    return;
  }
  const std::vector<MastodonStatus::Shared>& ancestors = context->ancestors;
  QString html;
  // With onlyParent, only the last ancestor in the list is shown. When there are no ancestors, the
  // loop below adds nothing either.
  if (onlyParent && !ancestors.empty()) {
    html += renderStatusHTML(*ancestors.back(), false) + QStringLiteral("<br>");
  } else {
    for (const MastodonStatus::Shared& ancestor : ancestors)
      html += renderStatusHTML(*ancestor, false) + QStringLiteral("<br>");
  }
  html += statusHTML;
  // Each descendant follows the given status with a break in front of it. Every status other than
  // the given one is rendered as non-primary.
  for (const MastodonStatus::Shared& descendant : context->descendants)
    html += QStringLiteral("<br>") + renderStatusHTML(*descendant, false);
  completion(std::move(html));
}

}  // namespace tidewell
