#include "reader/TwitterCommon.h"

#include <QStringDecoder>
#include <QUrl>

#include "platform/net/UrlSession.h"
#include "platform/text/HtmlSanitizer.h"
#include "store/TextFunctions.h"
#include "store/ViewState.h"

namespace tidewell {

namespace {

enum class Field { Title, Description, Image, Url, Creator };

struct MetaName {
  const char* name;
  Field field;
};

// Twitter names come first and the Open Graph ones only fill gaps, so a
// Twitter value wins whichever comes first in the page.
constexpr MetaName kMetaNames[] = {
    {"twitter:title", Field::Title},    {"twitter:description", Field::Description},
    {"twitter:image", Field::Image},    {"twitter:url", Field::Url},
    {"og:title", Field::Title},         {"og:description", Field::Description},
    {"og:image", Field::Image},         {"og:url", Field::Url},
    {"twitter:creator", Field::Creator}};

struct MetaValues {
  std::optional<QString> title, description, image, url, creator;

  std::optional<QString>& at(Field field) {
    switch (field) {
      case Field::Title:
        return title;
      case Field::Description:
        return description;
      case Field::Image:
        return image;
      case Field::Url:
        return url;
      case Field::Creator:
        return creator;
    }
    return title;
  }
};

bool filled(const std::optional<QString>& value) {
  return value && !value->isEmpty();
}

bool skipped(const MetaName& meta, MetaValues& values) {
  const QLatin1String name(meta.name);
  if (name.startsWith(QLatin1String("og:"))) return filled(values.at(meta.field));
  if (meta.field == Field::Creator) return filled(values.title) && filled(values.description);
  return false;
}

QString cleaned(QString value) {
  for (int round = 0; round < 2; ++round)
    for (const QString& characters :
         {QStringLiteral("/"), QStringLiteral("\""), QStringLiteral("'"), QStringLiteral(" \t")}) {
      qsizetype start = 0, end = value.size();
      while (start < end && characters.contains(value.at(start))) ++start;
      while (end > start && characters.contains(value.at(end - 1))) --end;
      value = value.mid(start, end - start);
    }
  return value;
}

std::optional<QString> contentValue(const QString& tag) {
  struct Form {
    QString opening;
    QString delimiter;
  };
  const Form forms[] = {{QStringLiteral("content=\""), QStringLiteral("\"")},
                        {QStringLiteral("content='"), QStringLiteral("'")},
                        {QStringLiteral("content="), QString()}};
  for (const Form& form : forms) {
    const qsizetype start = tag.indexOf(form.opening, 0, Qt::CaseInsensitive);
    if (start < 0) continue;
    const qsizetype from = start + form.opening.size();
    const qsizetype end = form.delimiter.isEmpty() ? tag.size() : tag.indexOf(form.delimiter, from);
    const QString value = tag.mid(from, (end < 0 ? tag.size() : end) - from).trimmed();
    if (!value.isEmpty()) return value;
  }
  return std::nullopt;
}

MetaValues scanMetaTags(const QString& page) {
  MetaValues values;
  // Every tag counts, also one at the very start of the text.
  qsizetype position = 0;
  while (true) {
    const qsizetype start = page.indexOf(QLatin1String("<meta "), position, Qt::CaseInsensitive);
    if (start < 0) break;
    const qsizetype end = page.indexOf(u'>', start);
    const QString tag = page.mid(start, (end < 0 ? page.size() : end) - start);
    position = end < 0 ? page.size() : end;
    if (!tag.contains(QLatin1String("content="))) continue;
    for (const MetaName& meta : kMetaNames) {
      if (skipped(meta, values) || !tag.contains(QLatin1String(meta.name))) continue;
      if (tag.contains(QLatin1String("twitter:image:")) || tag.contains(QLatin1String("og:image:"))) continue;
      auto value = contentValue(tag);
      if (!value) continue;
      QString text = decodingBasicEntities(*value);
      // A protocol-relative picture keeps its host: it loads over https.
      if (meta.field == Field::Image && text.startsWith(QLatin1String("//")))
        text.prepend(QStringLiteral("https:"));
      values.at(meta.field) = cleaned(text);
    }
  }
  return values;
}

}  // namespace

TwitterCommon& TwitterCommon::shared() {
  static TwitterCommon common(UrlSession::shared());
  return common;
}

TwitterCommon::TwitterCommon(UrlSession& session) : session_(session) {}

std::optional<TwitterCommon::Card> TwitterCommon::makeCard(const QString& link, const QString& content,
                                                           const QString& page) {
  MetaValues values = scanMetaTags(page);
  QString header, text;
  if (filled(values.description) && values.title) {
    header = *values.title;
    text = *values.description;
  } else if (filled(values.title) && filled(values.creator)) {
    header = *values.creator;
    text = *values.title;
  } else if (values.description && values.title) {
    header = *values.title;
  } else {
    return std::nullopt;
  }
  if (!values.image) return std::nullopt;
  const auto image = HtmlSanitizer::webAddress(*values.image);
  const auto declared = values.url ? HtmlSanitizer::webAddress(*values.url) : std::nullopt;
  const auto target = declared ? declared : HtmlSanitizer::webAddress(link);
  if (!image || !target) return std::nullopt;

  QString card = QStringLiteral("<div class=\"tw-base tw-card-image\"><a href=\"") +
                 HtmlSanitizer::escapeHtmlAttribute(*target) + QStringLiteral("\"><img src=\"") +
                 HtmlSanitizer::escapeHtmlAttribute(*image) +
                 QStringLiteral("\"></a></div><div class=\"tw-base tw-card\"><a href=\"") +
                 HtmlSanitizer::escapeHtmlAttribute(*target) +
                 QStringLiteral("\"><div class=\"tw-card-header\">") + HtmlSanitizer::escapeHtmlText(header) +
                 QStringLiteral("</div>") + HtmlSanitizer::escapeHtmlText(text);
  if (declared && !QUrl(*declared).host().isEmpty())
    card += QStringLiteral("<div class=\"tw-card-link\">") +
            HtmlSanitizer::escapeHtmlText(QUrl(*declared).host()) + QStringLiteral("</div>");
  card += QStringLiteral("</a></div>");

  QString rewritten = content;
  rewritten.replace(
      QStringLiteral("<a href=\"") + link + QStringLiteral("\">") + link + QStringLiteral("</a>"), card);
  // The same anchor as a feed usually writes it, with "&" escaped.
  const QString escaped = HtmlSanitizer::escapeHtmlText(link);
  if (escaped != link)
    rewritten.replace(
        QStringLiteral("<a href=\"") + escaped + QStringLiteral("\">") + escaped + QStringLiteral("</a>"),
        card);
  return Card{rewritten, *image};
}

void TwitterCommon::linkCard(const QString& link, const QString& content, Completion completion) {
  const auto address = HtmlSanitizer::webAddress(link);
  if (!address) return completion(std::nullopt);
  UrlRequest request{QUrl(*address)};
  request.setValue(StorageCommon::userAgent().toUtf8(), "User-Agent");
  request.setMaximumBodyBytes(8LL * 1024 * 1024);
  session_.dataTask(request, [link, content, completion](const UrlResponse& response, const QByteArray& body,
                                                         const std::optional<NetError>& error) {
    // An error page describes the error, not the linked article.
    if (error || !response.isValid() || response.statusCode() >= 400 || body.isEmpty())
      return completion(std::nullopt);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString page = utf8.decode(body);
    if (utf8.hasError()) return completion(std::nullopt);
    completion(makeCard(link, content, page));
  });
}

}  // namespace tidewell
