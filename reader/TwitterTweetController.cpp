#include "reader/TwitterTweetController.h"

#include "integrations/OAuthSigner.h"
#include "integrations/WebAddress.h"
#include "platform/web/IsolatedScripts.h"
#include "platform/web/WebProfileEvents.h"
#include "platform/web/WebProfiles.h"
#include "reader/TweetClickBridge.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tidewell {

namespace {

const QString clickListener = IsolatedScripts::withChannel(
    QStringLiteral("document.addEventListener('click', function (event) {"
                   "  if (event.target && typeof event.target.innerHTML === 'string')"
                   "    channel.objects.tweet.buttonClicked(event.target.innerHTML);"
                   "}, true);"));

}  // namespace

TwitterTweetController::TwitterTweetController(const QUrl& url, QWidget* parent) : QDialog(parent) {
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_DeleteOnClose);
  resize(560, 520);
  webView_ = new QWebEngineView(this);
  auto* page = new QWebEnginePage(WebProfiles::livePages(), webView_);
  WebProfiles::track(page);
  webView_->setPage(page);
  // Its page must go while the browser's data is deleted: so must the popup.
  connect(&WebProfiles::events(), &WebProfileEvents::pagesEnding, this, [this] {
    delete webView_.data();
    close();
  });
  auto* bridge = new TweetClickBridge(this);
  connect(bridge, &TweetClickBridge::clicked, this, &TwitterTweetController::buttonClicked);
  IsolatedScripts::publish(page, QStringLiteral("tweet"), bridge);
  IsolatedScripts::add(page, QStringLiteral("buttonClicked"), clickListener, QWebEngineScript::DocumentReady,
                       false);
  closeButton_ = new QPushButton(QStringLiteral("Close"), this);
  connect(closeButton_, &QPushButton::clicked, this, &TwitterTweetController::close);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 12);
  layout->addWidget(webView_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(closeButton_);
  layout->addLayout(buttons);

  // Only web pages are shown here.
  if (isWebAddress(url)) webView_->load(url);
}

TwitterTweetController::~TwitterTweetController() = default;

bool TwitterTweetController::closesOn(const QString& clickedHtml) {
  const QString text = clickedHtml.toLower();
  for (const QString& word : {QStringLiteral("like"), QStringLiteral("reply"), QStringLiteral("retweet")})
    if (text == word || text.contains(QChar('>') + word + QChar('<'))) return true;
  return false;
}

QUrl TwitterTweetController::tweetComposerURL(const QUrl& base, const QUrl& link,
                                              const std::optional<QString>& subject) {
  QUrl url = base.resolved(QUrl(QStringLiteral("/intent/tweet")));
  QString query = QStringLiteral("url=") +
                  QString::fromLatin1(OAuthSigner::percentEncoded(link.toString(QUrl::FullyEncoded)));
  if (subject) query += QStringLiteral("&text=") + QString::fromLatin1(OAuthSigner::percentEncoded(*subject));
  url.setQuery(query, QUrl::StrictMode);
  return url;
}

void TwitterTweetController::buttonClicked(const QVariant& body) {
  if (body.typeId() != QMetaType::QString) return;
  if (closesOn(body.toString())) close();
}

void TwitterTweetController::close() {
  if (webView_) webView_->deleteLater();
  webView_ = nullptr;
  QDialog::close();
}

}  // namespace tidewell
