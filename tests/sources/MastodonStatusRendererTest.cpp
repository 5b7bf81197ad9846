/*
 * Tests how MastodonStatusRenderer turns status records into HTML. Exact markup is checked for a
 * plain status and a boost, along with the date line with visibility, application and counters,
 * media blocks, link cards, display names with custom emoji, and handles. Fields a server controls
 * are filled with hostile markup and script addresses to check that scripts, handlers and those
 * addresses do not reach the output. The last test feeds raw context JSON to renderConversation
 * and checks the order of ancestor, self and descendant cards.
 */
#include "sources/MastodonStatusRenderer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <memory>

using namespace tidewell;

namespace {

// The note holds &amp;, which reaches the link title still escaped.
MastodonAccount author() {
  MastodonAccount account;
  account.id = QStringLiteral("1");
  account.username = QStringLiteral("alice");
  account.acct = QStringLiteral("alice");
  account.displayName = QStringLiteral("Alice");
  account.note = QStringLiteral("<p>Writes &amp; reads</p>");
  account.url = QStringLiteral("https://social.example/@alice");
  account.avatar = QStringLiteral("https://files.example/alice.png");
  return account;
}

// A public status with url, uri and counts 1, 2 and 3, which the shared expected markup below
// hard-codes.
std::shared_ptr<MastodonStatus> status() {
  auto status = std::make_shared<MastodonStatus>();
  status->id = QStringLiteral("7");
  status->uri = QStringLiteral("https://social.example/users/alice/statuses/7");
  status->url = QStringLiteral("https://social.example/@alice/7");
  status->account = author();
  status->content = QStringLiteral("<p>Hello</p>");
  status->createdAt = QStringLiteral("2024-03-01T10:05:00Z");
  status->repliesCount = 1;
  status->reblogsCount = 2;
  status->favouritesCount = 3;
  status->visibility = MastodonVisibility::Public;
  return status;
}

// Only id, type and a url under files.example are set, and the name serves as both the id and the
// file name.
MastodonAttachment attachment(MastodonAttachmentType type, const QString& name) {
  MastodonAttachment attachment;
  attachment.id = name;
  attachment.type = type;
  attachment.url = QStringLiteral("https://files.example/") + name;
  return attachment;
}

// A link card whose description holds a b element, which rendering keeps.
MastodonCard card(const QString& url, const QString& image) {
  MastodonCard card;
  card.url = url;
  card.title = QStringLiteral("Title");
  card.description = QStringLiteral("About <b>it</b>");
  card.image = image;
  card.type = MastodonCard::PreviewType::Link;
  return card;
}

// Expected author block: the account url is the link target and the note is its title. acct has no
// host, so the handle takes the host from the account url.
const QString authorBlock = QStringLiteral(
    R"h(<a href="https://social.example/@alice" title="Writes &amp; reads"><div style="width:100%;float:left;line-height:1.6;font-size:12pt;"><div style="float:left;margin-right:10px;margin-bottom:10px;"><img style="width:44px;border-radius:5px;" src="https://files.example/alice.png"></div><span style="font-weight:700;">Alice</span><br><div style="color:#657786;line-height:1.0;font-size:10.8pt;">@alice@social.example</div></div></a><br>)h");

// Expected date line for status(). 10:05 comes from the GMT zone, a globe icon marks public
// visibility, and the counters link to the status url with /reblogs and /favourites appended. It
// also closes the outer card div.
const QString dateAndCounters = QString::fromUtf8(
    R"h(<div class="tw-date">Mar 01, 2024 at 10:05 · <a title="Public" class="mastodon-specs"><img style="margin-bottom:-1px;" src="MastodonGlobe.svg"/></a> · <a href="https://social.example/@alice/7" title="Replies" target="_blank" class="mastodon-specs"><img src="MastodonReply.svg"/>&nbsp;1</a> · <a href="https://social.example/@alice/7/reblogs" title="Reboosts" target="_blank" class="mastodon-specs"><img src="MastodonReboost.svg"/>&nbsp;2</a> · <a href="https://social.example/@alice/7/favourites" title="Favorites" target="_blank" class="mastodon-specs"><img style="margin-bottom:-1px;" src="MastodonStar.svg"/>&nbsp;3</a></div></div>)h");

class MastodonStatusRendererTest : public ::testing::Test {
 protected:
  // The renderer formats dates in GMT, so the Z timestamps show unchanged.
  MastodonStatusRenderer renderer_{QStringLiteral("GMT")};
};

TEST_F(MastodonStatusRendererTest, PlainStatusAndBoost) {
  const auto plain = status();
  // With true the outer div gets class tw-primary, with false tw. Clicking the content div goes to
  // the uri.
  EXPECT_EQ(
      renderer_.renderStatusHTML(*plain, true),
      QStringLiteral(R"h(<div class="tw-primary tw-base tw-user" style="border-radius:8px;">)h") +
          authorBlock +
          QStringLiteral(
              R"h(<div onclick="location.href='https://social.example/users/alice/statuses/7';" style="cursor: pointer;"><p>Hello</p></div>)h") +
          dateAndCounters);

  // The boost has no content of its own. Its card starts with a boosted-by line naming Bob, then
  // shows the reblogged status in full.
  auto boost = std::make_shared<MastodonStatus>();
  boost->uri = QStringLiteral("https://other.example/boost");
  boost->account.displayName = QStringLiteral("Bob");
  boost->account.url = QStringLiteral("https://other.example/@bob");
  boost->reblog = plain;
  EXPECT_EQ(
      renderer_.renderStatusHTML(*boost, false),
      QStringLiteral(
          R"h(<div class="tw tw-base tw-user" style="border-radius:8px;"><div class="mastodon-reblog"><img style="margin-bottom:0;" src="MastodonReboost.svg"/>&nbsp; <a href="https://other.example/@bob" target="_blank" class="mastodon-reblog">Bob</a> boosted</div>)h") +
          authorBlock +
          QStringLiteral(
              R"h(<div onclick="location.href='https://social.example/users/alice/statuses/7';" style="cursor: pointer;"><p>Hello</p></div>)h") +
          dateAndCounters);

  plain->url.reset();  // the shown status decides, even for a boost with an address of its own
  boost->url = QStringLiteral("https://other.example/boost");
  // The result is empty even though the boost itself now has a url.
  EXPECT_EQ(renderer_.renderStatusHTML(*boost, false), QString());
}

// The spoiler text comes before the content, separated by a br. An application with a website
// becomes a link between the time and the counters, and one without a website is plain text.
TEST_F(MastodonStatusRendererTest, DateLineVariants) {
  const auto shown = status();
  shown->visibility = MastodonVisibility::Private;
  shown->spoilerText = QStringLiteral("CW");
  shown->application = MastodonApplication{QStringLiteral("Tusky"), QStringLiteral("https://tusky.app")};
  const QString html = renderer_.renderStatusHTML(*shown, false);
  EXPECT_TRUE(html.contains(QStringLiteral(R"h(cursor: pointer;">CW<br><p>Hello</p>)h")));
  EXPECT_TRUE(html.contains(QString::fromUtf8(
      R"h(10:05 · <a href="https://tusky.app"  class="mastodon-web">Tusky</a> · <a href="https://social.example/@alice/7" title="Replies")h")));

  shown->visibility = MastodonVisibility::Unlisted;
  shown->application = MastodonApplication{QStringLiteral("Web"), std::nullopt};
  EXPECT_TRUE(renderer_.renderStatusHTML(*shown, false)
                  .contains(QString::fromUtf8(R"h(src="MastodonUnlisted.svg"/></a> · Web · <a href=)h")));
}

// A poster attribute appears only when previewURL is set, and a gifv shows as an image. The
// gallery skips the gifv, and the remaining images get top, middle and bottom classes by position.
TEST_F(MastodonStatusRendererTest, MediaBlocks) {
  const MastodonAttachment video = attachment(MastodonAttachmentType::Video, "v.mp4");
  MastodonAttachment videoWithPoster = video;
  videoWithPoster.previewURL = QStringLiteral("https://files.example/v.jpg");
  EXPECT_EQ(
      MastodonStatusRenderer::renderVideoHTML(video),
      QStringLiteral(
          R"h(<div class="tw-image tw-top-image"><video style="border-radius:5px;width:100%;" src="https://files.example/v.mp4" controls></div>)h"));
  EXPECT_EQ(
      MastodonStatusRenderer::renderVideoHTML(videoWithPoster),
      QStringLiteral(
          R"h(<div class="tw-image tw-top-image"><video style="border-radius:5px;width:100%;" src="https://files.example/v.mp4" poster="https://files.example/v.jpg" controls></div>)h"));
  EXPECT_EQ(
      MastodonStatusRenderer::renderAudioHTML(attachment(MastodonAttachmentType::Audio, "a.mp3")),
      QStringLiteral(
          R"h(<div class="tw-image tw-top-image"><audio style="width:100%;" src="https://files.example/a.mp3" controls></div>)h"));
  EXPECT_EQ(
      MastodonStatusRenderer::renderPictureHTML(attachment(MastodonAttachmentType::Gifv, "g.mp4")),
      QStringLiteral(
          R"h(<div class="tw-image tw-top-image"><img class="mastodon-image" onclick="startDiaShow(this)" src="https://files.example/g.mp4"/></div>)h"));
  EXPECT_EQ(
      MastodonStatusRenderer::renderGalleryHTML({attachment(MastodonAttachmentType::Image, "1.png"),
                                                 attachment(MastodonAttachmentType::Gifv, "2.mp4"),
                                                 attachment(MastodonAttachmentType::Image, "3.png"),
                                                 attachment(MastodonAttachmentType::Image, "4.png")}),
      QStringLiteral(
          R"h(<div class="tw-image tw-top-image"><img class="mastodon-image mastodon-image-top" onclick="startDiaShow(this)" src="https://files.example/1.png"/></div>)h"
          R"h(<div class="tw-image"><img class="mastodon-image mastodon-image-middle" onclick="startDiaShow(this)" src="https://files.example/3.png"/></div>)h"
          R"h(<div class="tw-image"><img class="mastodon-image mastodon-image-bottom" onclick="startDiaShow(this)" src="https://files.example/4.png"/></div>)h"));

  // An empty url makes the video unshowable for the last block of cases.
  MastodonAttachment videoWithoutAddress = video;
  videoWithoutAddress.url.clear();

  // Which block a status shows: the first attachment decides, then the card.
  struct Case {
    const char* name;
    std::vector<MastodonAttachment> attachments;
    const char* expectedMarker;  // empty: no media and no card
  };
  // A video first shows the video even with an image after it. A video without a url shows nothing
  // at all. Three images make a gallery, while two images followed by a video, or an unknown type
  // first, give the card.
  const Case cases[] = {
      {"video first", {video, attachment(MastodonAttachmentType::Image, "p.png")}, "<video"},
      {"video without address shows neither video nor card", {videoWithoutAddress}, ""},
      {"three pictures",
       {attachment(MastodonAttachmentType::Image, "1.png"),
        attachment(MastodonAttachmentType::Image, "2.png"),
        attachment(MastodonAttachmentType::Image, "3.png")},
       "mastodon-image-bottom"},
      {"picture, picture, video lets the card through",
       {attachment(MastodonAttachmentType::Image, "1.png"),
        attachment(MastodonAttachmentType::Image, "2.png"), video},
       "tw-card"},
      {"unknown first lets the card through", {attachment(MastodonAttachmentType::Unknown, "x")}, "tw-card"},
  };
  for (const Case& c : cases) {
    const auto shown = status();
    shown->mediaAttachments = c.attachments;
    shown->card =
        card(QStringLiteral("https://news.example/a"), QStringLiteral("https://news.example/a.png"));
    const QString html = renderer_.renderStatusHTML(*shown, true);
    // The media block is the text between the end of the content div and the start of the date
    // line.
    const QString media = html.section(QStringLiteral("<p>Hello</p></div>"), 1)
                              .section(QStringLiteral("<div class=\"tw-date\">"), 0, 0);
    if (QByteArray(c.expectedMarker).isEmpty())
      EXPECT_EQ(media, QString()) << c.name;
    else
      EXPECT_TRUE(media.contains(QLatin1String(c.expectedMarker))) << c.name << ": " << media.toStdString();
  }
}

TEST_F(MastodonStatusRendererTest, CardForms) {
  // The card has no width, so false picks the compact form; true gives the large image form.
  MastodonCard compact =
      card(QStringLiteral("https://news.example/a"), QStringLiteral("https://news.example/a.png"));
  EXPECT_EQ(
      MastodonStatusRenderer::renderCardHTML(compact, false),
      QStringLiteral(
          R"h(<div class="tw-base tw-card-compact"><div style="flex-basis:100px;flex-grow:0;flex-shrink:0;"><a href="https://news.example/a"><img style="height:100%!important;width:100%;object-fit:cover;" src="https://news.example/a.png"/></a></div>)h"
          R"h(<div class="tw-card"><a href="https://news.example/a"><div class="tw-box" style="height:1.4em;-webkit-line-clamp:1;">Title</div><div class="tw-card-link tw-box">About <b>it</b></div><div class="tw-card-link"><img src="TwitterLink.svg">news.example</div></a></div></div>)h"));
  EXPECT_EQ(
      MastodonStatusRenderer::renderCardHTML(compact, true),
      QStringLiteral(
          R"h(<div class="tw-base tw-card-image"><a href="https://news.example/a"><img style="width:100%;" src="https://news.example/a.png"></a></div>)h"
          R"h(<div class="tw-base tw-card"><a href="https://news.example/a"><div class="tw-card-header">Title</div>About <b>it</b><div class="tw-card-link"><img src="TwitterLink.svg">news.example</div></a></div>)h"));
  // 700 is the widest card kept compact; at 701 the large image form is used.
  compact.width = 700;
  EXPECT_TRUE(MastodonStatusRenderer::renderCardHTML(compact, false)
                  .startsWith(QLatin1String("<div class=\"tw-base tw-card-compact\">")));
  compact.width = 701;
  EXPECT_TRUE(MastodonStatusRenderer::renderCardHTML(compact, false)
                  .startsWith(QLatin1String("<div class=\"tw-base tw-card-image\">")));

  MastodonCard video = compact;
  video.type = MastodonCard::PreviewType::Video;
  // Only the iframe's https src and allowfullscreen survive. Width, height and the onload handler
  // are dropped, the script element after it is removed, and the renderer adds its own style and
  // frameborder.
  video.html = QStringLiteral(
      R"h(<iframe width="200" height="113" src="https://www.youtube.com/embed/abc?feature=oembed" onload="alert(1)" allowfullscreen></iframe><script>alert(2)</script>)h");
  EXPECT_EQ(
      MastodonStatusRenderer::renderCardHTML(video, false),
      QStringLiteral(
          R"h(<iframe style="width: 100%;aspect-ratio: 16 / 9;border-radius:5px;" src="https://www.youtube.com/embed/abc?feature=oembed" frameborder="0" allowfullscreen></iframe>)h"));
  // A player that is not on https shows the card as a link instead.
  video.html = QStringLiteral(R"h(<iframe src="javascript:alert(1)"></iframe>)h");
  EXPECT_TRUE(MastodonStatusRenderer::renderCardHTML(video, false)
                  .startsWith(QLatin1String("<div class=\"tw-base tw-card-image\">")));
  // With no usable player and no image, the card renders as an empty string.
  video.image.reset();
  EXPECT_EQ(MastodonStatusRenderer::renderCardHTML(video, false), QString());
}

TEST_F(MastodonStatusRendererTest, NamesAndHandles) {
  MastodonAccount account = author();
  account._emojis =
      std::vector<MastodonEmoji>{{QStringLiteral("blob"), QStringLiteral("https://e.example/s.png"),
                                  QStringLiteral("https://e.example/blob.gif")},
                                 {QStringLiteral("cat"), QStringLiteral("https://e.example/c.png"),
                                  QStringLiteral("https://e.example/cat.gif")}};
  account.displayName = QStringLiteral("Alice :blob: :cat:");
  EXPECT_TRUE(MastodonStatusRenderer::renderAuthorHTML(account).contains(QStringLiteral(
      R"h(<span style="font-weight:700;">Alice  :cat: <img style="height:14px;width:14px;" title="blob" src="https://e.example/blob.gif"/></span>)h")));

  // A remote acct is prefixed with @ as it is. A local acct takes the host of the account url, and
  // when that url has no host the handle is just @alice.
  account.acct = QStringLiteral("alice@elsewhere.example");
  EXPECT_EQ(MastodonStatusRenderer::accountHandle(account), QStringLiteral("@alice@elsewhere.example"));
  account.acct = QStringLiteral("alice");
  account.url = QStringLiteral("not an address");
  EXPECT_EQ(MastodonStatusRenderer::accountHandle(account), QStringLiteral("@alice"));
}

// Every field a server controls carries markup or a script address; the card
// must come out with no element, attribute or address the server chose.
TEST_F(MastodonStatusRendererTest, HostileStatusRendersInert) {
  const auto hostile = status();
  hostile->uri = QStringLiteral("javascript:alert('uri')");
  hostile->url = QStringLiteral("https://social.example/@a/1\" onmouseover=\"alert(1)");
  hostile->content = QStringLiteral(
      R"h(<p onclick="alert(1)">hi<script>alert(2)</script><img src=x onerror=alert(3)><a href="javascript:alert(4)">x</a>QUORVIKTWITTERUSER</p>)h");
  hostile->spoilerText = QStringLiteral("<b>cw</b>");
  hostile->account.displayName = QStringLiteral("\"><script>alert(5)</script>");
  hostile->account.url = QStringLiteral("javascript:alert(6)");
  hostile->account.note = QStringLiteral("&quot; onmouseover=&quot;alert(7)");
  hostile->account.avatar = QStringLiteral("x\" onerror=\"alert(8)");
  hostile->application =
      MastodonApplication{QStringLiteral("<i>app</i>"), QStringLiteral("javascript:alert(9)")};
  MastodonAttachment picture = attachment(MastodonAttachmentType::Image, "p.png");
  picture.url = QStringLiteral("data:image/svg+xml,<svg onload=alert(10)>");
  hostile->mediaAttachments = {picture};
  // Rendered as the primary card, so the content and author blocks appear as in the plain case.
  const QString html = renderer_.renderStatusHTML(*hostile, true);

  EXPECT_FALSE(html.contains(QLatin1String("<script"))) << html.toStdString();
  EXPECT_FALSE(html.contains(QLatin1String("javascript:"))) << html.toStdString();
  EXPECT_FALSE(html.contains(QLatin1String("data:"))) << html.toStdString();
  EXPECT_FALSE(html.contains(QLatin1String("\" on"))) << html.toStdString();
  EXPECT_FALSE(html.contains(QLatin1String(" onerror"))) << html.toStdString();
  // The content keeps p, img and a with their attributes removed, and the script element is
  // dropped. The spoiler is escaped as text, and the javascript: uri becomes an empty click
  // target.
  EXPECT_TRUE(html.contains(QStringLiteral(
      R"h(<div onclick="location.href='';" style="cursor: pointer;">&lt;b&gt;cw&lt;/b&gt;<br><p>hi<img><a>x</a>QUORVIKTWITTERUSER</p></div>)h")))
      << html.toStdString();
  // The display name is escaped as text, not parsed as markup.
  EXPECT_TRUE(html.contains(QStringLiteral(
      R"h(<span style="font-weight:700;">&quot;&gt;&lt;script&gt;alert(5)&lt;/script&gt;</span>)h")));
  // The javascript: account url is blanked, and the note, already entity-escaped, stays escaped in
  // the title.
  EXPECT_TRUE(html.contains(QStringLiteral(R"h(<a href="" title="&quot; onmouseover=&quot;alert(7)">)h")));
  EXPECT_TRUE(html.contains(QString::fromUtf8(R"h( · &lt;i&gt;app&lt;/i&gt; · )h")));
  // The quote in the status url becomes &quot; inside the attribute, so the injected handler stays
  // part of the address that gets /reblogs appended.
  EXPECT_TRUE(html.contains(QStringLiteral(
      R"h(<a href="https://social.example/@a/1&quot; onmouseover=&quot;alert(1)/reblogs" title="Reboosts")h")));

  // A quotation mark in an address that reaches the click handler stays inside the string.
  hostile->uri = QStringLiteral("https://social.example/x';alert(1);'");
  EXPECT_TRUE(
      renderer_.renderStatusHTML(*hostile, true)
          .contains(QStringLiteral(R"h(location.href='https://social.example/x\u0027;alert(1);\u0027';")h")));

  MastodonCard hostileCard =
      card(QStringLiteral("javascript:alert(1)"), QStringLiteral("https://x.example/i.png"));
  hostileCard.title = QStringLiteral("<img src=x onerror=alert(2)>");
  hostileCard.description = QStringLiteral("<iframe src=https://evil.example></iframe><b onclick=x>d</b>");
  // The javascript: card url becomes an empty href and the title is escaped. The description keeps
  // only the b element, losing its handler and the iframe.
  EXPECT_EQ(
      MastodonStatusRenderer::renderCardHTML(hostileCard, true),
      QStringLiteral(
          R"h(<div class="tw-base tw-card-image"><a href=""><img style="width:100%;" src="https://x.example/i.png"></a></div>)h"
          R"h(<div class="tw-base tw-card"><a href=""><div class="tw-card-header">&lt;img src=x onerror=alert(2)&gt;</div><b>d</b></a></div>)h"));
}

// Raw context bytes as a server would send them. Ancestors are numbered from 1 and descendants
// from 101, each a direct status with a millisecond timestamp.
QByteArray contextJson(int ancestors, int descendants) {
  auto statusObject = [](int number) {
    return QJsonObject{{"id", QString::number(number)},
                       {"uri", QStringLiteral("https://s.example/%1").arg(number)},
                       {"url", QStringLiteral("https://s.example/%1").arg(number)},
                       {"account", author().toJson()},
                       {"content", QStringLiteral("<p>status %1</p>").arg(number)},
                       {"created_at", "2024-03-01T10:05:00.123Z"},
                       {"emojis", QJsonArray()},
                       {"reblogs_count", 0},
                       {"replies_count", 0},
                       {"favourites_count", 0},
                       {"spoiler_text", ""},
                       {"visibility", "direct"},
                       {"media_attachments", QJsonArray()},
                       {"mentions", QJsonArray()},
                       {"tags", QJsonArray()}};
  };
  QJsonArray before;
  QJsonArray after;
  for (int number = 1; number <= ancestors; ++number) before.append(statusObject(number));
  for (int number = 1; number <= descendants; ++number) after.append(statusObject(100 + number));
  return QJsonDocument(QJsonObject{{"ancestors", before}, {"descendants", after}}).toJson();
}

TEST_F(MastodonStatusRendererTest, Conversation) {
  // renderConversation must call its completion before it returns. If it does not, the test fails
  // and a generic error stands in for the outcome.
  auto render = [this](const std::optional<QByteArray>& data, bool onlyParent) {
    std::optional<ClientResult<QString>> outcome;
    renderer_.renderConversation(
        data, onlyParent, QStringLiteral("[self]"),
        [&outcome](ClientResult<QString> result) { outcome.emplace(std::move(result)); });
    EXPECT_TRUE(outcome.has_value());
    return outcome ? *outcome : ClientResult<QString>(ClientError::genericError());
  };
  // Each card is reduced to the number of its status, to show the order.
  auto shape = [](const QString& html) {
    // Each card is matched lazily from its outer div to the two closing divs after its content,
    // then replaced by # and its number, e.g. #101.
    QString result = html;
    static const QRegularExpression card(
        QStringLiteral(R"(<div class="tw tw-base.*?<p>status (\d+)</p>.*?</div></div>)"));
    return result.replace(card, QStringLiteral("#\\1"));
  };
  // With true only the last ancestor, #3, comes before the self marker, and both descendants
  // follow, all joined by br.
  const auto onlyParent = render(contextJson(3, 2), true);
  ASSERT_TRUE(onlyParent);
  EXPECT_EQ(shape(onlyParent.value()), QStringLiteral("#3<br>[self]<br>#101<br>#102"));
  // With false every ancestor appears, in order.
  const auto whole = render(contextJson(3, 1), false);
  ASSERT_TRUE(whole);
  EXPECT_EQ(shape(whole.value()), QStringLiteral("#1<br>#2<br>#3<br>[self]<br>#101"));

  // Missing data is reported as malformed JSON, while JSON without descendants gives a decode
  // error.
  EXPECT_EQ(clientErrorMessage(render(std::nullopt, false).error()),
            QString::fromUtf8("Failed to parse the Mastodon’s JSON reponse"));
  EXPECT_TRUE(
      std::holds_alternative<JsonDecodeError>(render(QByteArray("{\"ancestors\":[]}"), false).error()));
}

}  // namespace
