#pragma once

#include <QWebEngineUrlRequestInterceptor>

namespace tidewell {

// The content rules of a profile, applied to every request its pages make.
// Whatever the mode, only http and https (and the program's own article
// scheme) are ever requested.
class ContentRuleInterceptor : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  enum class Mode {
    // Article pages and live pages: everything a page needs.
    Pages,
    // Hidden extraction pages: the documents only; no pictures, media,
    // scripts, style sheets, fonts, raw loads or pop-ups of the page.
    DocumentsOnly,
  };

  explicit ContentRuleInterceptor(Mode mode, QObject* parent = nullptr);

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  // The decision, for tests.
  static bool blocks(Mode mode, const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type);

 private:
  Mode mode_;
};

}  // namespace tidewell
