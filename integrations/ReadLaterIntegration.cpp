/*
 * Keeps one read-later service's login state (the token, the button title and the delegate) under
 * mutex_, because replies arrive on the network thread. token() loads lazily from the keyring, and
 * update() reloads and then recomputes the title. keep() and logout() change the token and then
 * call update(). uploadError() turns an upload's HTTP status into an error code.
 */
#include "integrations/ReadLaterIntegration.h"

#include "integrations/AccessTokenManager.h"
#include "integrations/ServiceKeys.h"
#include "platform/net/UrlResponse.h"

namespace tidewell {

ReadLaterIntegration::ReadLaterIntegration(QString keyringService, QString tokenLabel, SecretStore* store)
    : keyringService_(std::move(keyringService)), tokenLabel_(std::move(tokenLabel)), store_(store) {}

QString ReadLaterIntegration::action() const {
  QMutexLocker lock(&mutex_);
  return action_;
}

Error ReadLaterIntegration::error(int code, const QString& text) {
  return Error(errorDomain(), code, text);
}

Error ReadLaterIntegration::notLoggedIn() const {
  return error(
      NotLoggedIn,
      QStringLiteral("To share with %1, open the Sharing tab in Settings and click on 'Login to %1'.")
          .arg(title()));
}

UploadFailure ReadLaterIntegration::uploadFailure(const Error& error) {
  return {error.localizedDescription, error.is(errorDomain(), NotLoggedIn)};
}

Error ReadLaterIntegration::notConfigured() const {
  return error(NotConfigured, ServiceKeys::missingKeysExplanation(title()));
}

std::optional<AccessToken> ReadLaterIntegration::token() {
  QMutexLocker lock(&mutex_);
  // Loads only while no token is held. A load that finds nothing leaves the token empty, so the
  // next call tries the keyring again.
  if (!token_) token_ = AccessTokenManager::load(keyringService_, store_);
  return token_;
}

void ReadLaterIntegration::setToken(const std::optional<AccessToken>& token) {
  QMutexLocker lock(&mutex_);
  token_ = token;
}

void ReadLaterIntegration::update() {
  {
    QMutexLocker lock(&mutex_);
    // A stored token replaces the held one, but an absent one does not clear it, so a token the
    // keyring refused stays for this run.
    if (auto stored = AccessTokenManager::load(keyringService_, store_)) token_ = stored;
    action_ = token_ ? QStringLiteral("Remove access token") : QStringLiteral("Login to ") + title();
  }
  // Emitted after the lock is released, so a slot that calls action() does not block on the same
  // non-recursive mutex.
  emit actionChanged();
}

std::optional<Error> ReadLaterIntegration::keep(const AccessToken& token, const QString& account) {
  const bool saved = AccessTokenManager::save(token, keyringService_, account, tokenLabel_, store_);
  // A token the keyring refused still serves this run, and the user hears of it.
  setToken(token);
  update();
  if (saved) {
    std::shared_ptr<IntegrationServiceDelegate> delegate;
    {
      QMutexLocker lock(&mutex_);
      // Copied under the lock and called outside it, so didLogin() can call back into this object.
      delegate = delegate_;
    }
    if (delegate) delegate->didLogin();
    return std::nullopt;
  }
  return error(TokenNotSaved,
               QStringLiteral("You are logged in to %1, but the access token could not be saved in "
                              "the keyring. It is kept until Tidewell quits.")
                   .arg(title()));
}

void ReadLaterIntegration::setDelegate(std::shared_ptr<IntegrationServiceDelegate> delegate) {
  QMutexLocker lock(&mutex_);
  delegate_ = std::move(delegate);
}

void ReadLaterIntegration::logout() {
  // A token the keyring never took is dropped too, or it could never be logged out.
  const bool removed = AccessTokenManager::remove(keyringService_, store_);
  // If removal failed but the keyring no longer has a token, the held one is cleared anyway. If
  // the keyring still has one, it is kept, and update() shows it as logged in.
  if (removed || !AccessTokenManager::load(keyringService_, store_)) setToken(std::nullopt);
  afterLogout();
  update();
}

std::optional<Error> ReadLaterIntegration::uploadError(const UrlResponse& response,
                                                       const QString& serverText) const {
  const int status = response.statusCode();
  // Example: 503 gives 784 with the server's text, or 783 without it. 401 gives 782. Anything
  // else, such as 201, 302 or 0, gives 781.
  if (status == 200) return std::nullopt;
  if (status >= 500) {
    if (!serverText.isEmpty()) return error(784, serverText);
    return error(783, QStringLiteral("Something went wrong. Please retry later."));
  }
  if (status >= 400)
    return error(
        782,
        QStringLiteral("The access token is no longer valid. Please reallow access to %1.").arg(title()));
  return error(781, QStringLiteral("Something went wrong while uploading the URL to %1.").arg(title()));
}

}  // namespace tidewell
