/*
 * Decides which addresses may go to Tidewell and hands each accepted one to the desktop. refusal()
 * gives a message for the user, or empty text when an address can be shared. share() walks the
 * addresses in order, prefixes each accepted one with the application scheme, passes it to the
 * Opener and collects an Outcome. The default Opener runs xdg-open and waits for it. quoted()
 * keeps an address shown in a message short and free of control and format characters.
 */
#include "extensions/share/ShareViewController.h"

#include "platform/text/FeedAddress.h"

#include <QProcess>
#include <QUrl>

namespace tidewell {

namespace {

// Long enough for a desktop that asks the user which program to use.
constexpr int kOpenerWaitMilliseconds = 120 * 1000;
constexpr int kLongestQuote = 120;

// An address as a message quotes it: control characters (a terminal would act
// on them) become "?", and a long one is cut short.
QString quoted(const QString& address) {
  QString shown = address.left(kLongestQuote);
  for (QChar& c : shown)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) c = QLatin1Char('?');
  // A 300-character address shows as its first 120 characters and an ellipsis, all inside quotes.
  if (address.size() > kLongestQuote) shown += QStringLiteral("…");
  return QLatin1Char('"') + shown + QLatin1Char('"');
}

}  // namespace

QString ShareViewController::applicationScheme() {
  return QStringLiteral("feed-tidewell://");
}

bool ShareViewController::openWithDesktop(const QString& applicationUrl) {
  QProcess opener;
  opener.setProgram(QStringLiteral("xdg-open"));
  opener.setArguments({applicationUrl});
  opener.setStandardInputFile(QProcess::nullDevice());
  opener.setProcessChannelMode(QProcess::ForwardedChannels);
  opener.start();
  if (!opener.waitForStarted()) return false;
  // After two minutes without an exit, the opener is killed and reaped before reporting failure.
  if (!opener.waitForFinished(kOpenerWaitMilliseconds)) {
    opener.kill();
    opener.waitForFinished();
    return false;
  }
  // Only a normal exit with code 0 counts as success; a crash or a non-zero code does not.
  return opener.exitStatus() == QProcess::NormalExit && opener.exitCode() == 0;
}

ShareViewController::ShareViewController(Opener opener) : opener_(std::move(opener)) {}

QString ShareViewController::refusal(const QString& address) {
  // The length is checked first, so an oversized text is never parsed.
  if (address.size() > kMaximumLength) return quoted(address) + QStringLiteral(" is longer than 64 KB.");
  // An address FeedAddress::webAddress accepts needs no further checks.
  if (FeedAddress::webAddress(address)) return {};
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // A strict parse that fails, has no scheme or leaves a space in the text means the text is not
  // an address at all.
  if (!url.isValid() || scheme.isEmpty() || address.contains(QLatin1Char(' ')))
    return quoted(address) + QStringLiteral(" is not an address.");
  // A known scheme that FeedAddress rejected is reported as incomplete rather than as foreign.
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("feed"))
    return quoted(address) + QStringLiteral(" is not a complete web or feed address.");
  return quoted(address) +
         QStringLiteral(" cannot be shared: only http, https and feed addresses can be handed to Tidewell.");
}

ShareViewController::Outcome ShareViewController::share(const QStringList& addresses) const {
  Outcome outcome;
  if (addresses.isEmpty()) {
    outcome.status = Usage;
    outcome.messages << QStringLiteral("No address given: name the web or feed addresses to subscribe to.");
    return outcome;
  }
  for (const QString& given : addresses) {
    // The trimmed form is both checked and opened.
    const QString address = given.trimmed();
    if (const QString reason = refusal(address); !reason.isEmpty()) {
      outcome.messages << reason;
      // Refused replaces only Shared, while CannotOpen below always overwrites. So an opener
      // failure wins whatever the order: [bad, failing] ends as Refused then CannotOpen, and
      // [failing, bad] stays CannotOpen.
      if (outcome.status == Shared) outcome.status = Refused;
      continue;
    }
    const QString applicationUrl = applicationScheme() + address;
    if (!opener_(applicationUrl)) {
      outcome.messages << QStringLiteral("The desktop could not open Tidewell for ") + quoted(address) +
                              QStringLiteral("; is Tidewell installed?");
      outcome.status = CannotOpen;
      continue;
    }
    // Only addresses the opener took are listed.
    outcome.opened << applicationUrl;
  }
  return outcome;
}

}  // namespace tidewell
