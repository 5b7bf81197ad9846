#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <deque>

class QWebEngineProfile;

namespace tidewell {

// Serves the article pages the program builds under its own scheme
// ("tidewell-article://page/<id>"), so a page of any size loads like a web
// page (no size limit of loading a string) and is never mistaken for a file
// or a site. Only pages handed to `publish` exist; every other address of the
// scheme answers "not found".
class ArticleSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  static const QByteArray kScheme;
  // Schemes a page may navigate to that only the program's navigation policy
  // answers (the picture viewer, mail, the add-feed sheet). Registered so that
  // such a navigation reaches the policy instead of the engine's
  // unknown-scheme handling; their requests are never served.
  static const QList<QByteArray>& policySchemes();

  // Registers the schemes with the web engine. Must run before the
  // application object is made; the program's main does it.
  static void registerScheme();
  // Installs the handler for the policy schemes on a profile.
  static void installPolicySchemes(QWebEngineProfile* profile);

  // The handler of the process; install it on every profile that shows
  // article pages.
  static ArticleSchemeHandler& shared();

  explicit ArticleSchemeHandler(QObject* parent = nullptr);

  // Keeps the page and answers its address. The last few pages stay
  // available, so reloads and history steps find them.
  QUrl publish(const QString& html);
  bool contains(const QUrl& url) const;

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  static constexpr int kKeptPages = 6;

  mutable QMutex mutex_;
  quint64 nextId_ = 1;
  std::deque<QString> order_;
  QHash<QString, QByteArray> pages_;
};

}  // namespace tidewell
