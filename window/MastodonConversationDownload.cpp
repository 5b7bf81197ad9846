/*
 * Fetches a Mastodon post, then its context, from the given server, and hands the rendered
 * conversation to the completion. Each step runs in the previous one's callback: the status
 * request, then its decoding and rendering to HTML, then the context request, whose body is
 * rendered together with that HTML. Any failure logs a message and ends with none. Success and
 * failure both reach the completion through the main queue.
 */
#include "window/MastodonConversationDownload.h"

#include "platform/net/UrlSession.h"
#include "platform/runtime/MainQueue.h"
#include "sources/MastodonCommon.h"
#include "store/LogWriter.h"
#include "store/Settings.h"

namespace tidewell {

namespace {

// Logs only when the logging default is on, but always posts the empty result to the main queue,
// so the caller sees failures on the same queue as successes.
void fail(const MastodonConversationDownload::Completion& completion, const QString& message) {
  if (Settings::shared().defaultEnableLogging()) StorageCommon::log(message);
  MainQueue::async([completion] { completion(std::nullopt); });
}

// A network error and an empty body both count as no data, so the decoders get none instead of an
// empty array.
std::optional<QByteArray> bodyOf(const QByteArray& body, const std::optional<NetError>& error) {
  if (error || body.isEmpty()) return std::nullopt;
  return body;
}

}  // namespace

void MastodonConversationDownload::start(MastodonCommon& mastodon, UrlSession& session, const QString& server,
                                         const QString& statusId, bool onlyParent, Completion completion) {
  const auto statusPath = MastodonCommon::statusPath(statusId);
  const auto contextPath = MastodonCommon::statusContextPath(statusId);
  // Either path may be refused for the given id; unless both addresses exist, no request is sent.
  const auto statusURL = statusPath ? mastodon.makeURL(server, *statusPath) : std::nullopt;
  const auto contextURL = contextPath ? mastodon.makeURL(server, *contextPath) : std::nullopt;
  if (!statusURL || !contextURL) {
    fail(completion, QStringLiteral("Mastodon: the post's address cannot be made"));
    return;
  }
  // The mastodon and session objects are captured by reference, so both must outlive both
  // requests; the context address is copied out of its optional.
  session.dataTask(UrlRequest(*statusURL), [&mastodon, &session, contextURL = *contextURL, onlyParent, completion](
                                               const UrlResponse&, const QByteArray& body,
                                               const std::optional<NetError>& error) {
    MastodonCommon::decodeStatus(bodyOf(body, error), [&mastodon, &session, contextURL, onlyParent,
                                                        completion](ClientResult<MastodonStatus::Shared> status) {
      if (!status || !status.value()) {
        fail(completion, QStringLiteral("Mastodon: the post could not be read"));
        return;
      }
      // The post is rendered before the context is fetched, and its HTML is passed to
      // renderConversation along with onlyParent.
      const QString statusHTML = mastodon.renderStatusHTML(*status.value(), true);
      session.dataTask(UrlRequest(contextURL), [&mastodon, onlyParent, statusHTML, completion](
                                                   const UrlResponse&, const QByteArray& body,
                                                   const std::optional<NetError>& error) {
        mastodon.renderConversation(bodyOf(body, error), onlyParent, statusHTML,
                                    [completion](ClientResult<QString> html) {
                                      // An empty rendering counts as a failure, just like an error
                                      // result.
                                      if (!html || html.value().isEmpty()) {
                                        fail(completion, QStringLiteral("Mastodon: the thread could not be read"));
                                        return;
                                      }
                                      QString text = html.value();
                                      MainQueue::async([completion, text] { completion(text); });
                                    });
      });
    });
  });
}

}  // namespace tidewell
