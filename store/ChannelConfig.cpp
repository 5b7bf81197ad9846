#include "store/ChannelConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <utility>

namespace tidewell {

namespace {

template <typename Field>
using Members = std::initializer_list<std::pair<const char*, Field ChannelConfig::*>>;

const Members<bool> kBooleans = {
    {"viewerEnableJavaScript", &ChannelConfig::viewerEnableJavaScript},
    {"viewerPrivateBrowsing", &ChannelConfig::viewerPrivateBrowsing},
    {"viewerAutoStartMedia", &ChannelConfig::viewerAutoStartMedia},
    {"downloadIgnoreBuildDate", &ChannelConfig::downloadIgnoreBuildDate},
    {"downloadForumNeeded", &ChannelConfig::downloadForumNeeded},
};

const Members<std::optional<bool>> kOptionalBooleans = {
    {"viewerExternal", &ChannelConfig::viewerExternal},
    {"viewerExternalAsReader", &ChannelConfig::viewerExternalAsReader},
    {"downloadAutoCorrect", &ChannelConfig::downloadAutoCorrect},
    {"downloadUseInterval", &ChannelConfig::downloadUseInterval},
    {"downloadComments", &ChannelConfig::downloadComments},
    {"twitterRetweets", &ChannelConfig::twitterRetweets},
    {"twitterLikes", &ChannelConfig::twitterLikes},
    {"twitterReplies", &ChannelConfig::twitterReplies},
    {"twitterAdditional", &ChannelConfig::twitterAdditional},
    {"mastodonBoosts", &ChannelConfig::mastodonBoosts},
    {"mastodonReplies", &ChannelConfig::mastodonReplies},
};

const Members<QStringList> kTextLists = {
    {"downloadInclude", &ChannelConfig::downloadInclude},
    {"downloadExclude", &ChannelConfig::downloadExclude},
};

const Members<std::optional<QString>> kOptionalTexts = {
    {"mastodonServer", &ChannelConfig::mastodonServer},
    {"mastodonIdentifier", &ChannelConfig::mastodonIdentifier},
};

const Members<std::optional<qint64>> kOptionalIntegers = {
    {"viewerPreferredSource", &ChannelConfig::viewerPreferredSource},
};

std::optional<qint64> integerOf(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.007199254740992e15)
    return std::nullopt;
  return qint64(number);
}

std::optional<QStringList> textListOf(const QJsonValue& value) {
  if (!value.isArray()) return std::nullopt;
  QStringList texts;
  for (const QJsonValue& element : value.toArray()) {
    if (!element.isString()) return std::nullopt;
    texts << element.toString();
  }
  return texts;
}

}  // namespace

QByteArray ChannelConfig::toJson() const {
  QJsonObject object;
  for (const auto& [key, member] : kBooleans) object.insert(QLatin1String(key), this->*member);
  for (const auto& [key, member] : kOptionalBooleans)
    if (this->*member) object.insert(QLatin1String(key), *(this->*member));
  for (const auto& [key, member] : kTextLists)
    object.insert(QLatin1String(key), QJsonArray::fromStringList(this->*member));
  for (const auto& [key, member] : kOptionalTexts)
    if (this->*member) object.insert(QLatin1String(key), *(this->*member));
  for (const auto& [key, member] : kOptionalIntegers)
    if (this->*member) object.insert(QLatin1String(key), double(*(this->*member)));
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ChannelConfig> ChannelConfig::fromJson(const QByteArray& json) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();

  ChannelConfig config;
  for (const auto& [key, member] : kBooleans) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isBool()) config.*member = value.toBool();
  }
  for (const auto& [key, member] : kOptionalBooleans) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isBool()) config.*member = value.toBool();
  }
  for (const auto& [key, member] : kTextLists)
    if (auto texts = textListOf(object.value(QLatin1String(key)))) config.*member = *texts;
  for (const auto& [key, member] : kOptionalTexts) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString()) config.*member = value.toString();
  }
  for (const auto& [key, member] : kOptionalIntegers)
    config.*member = integerOf(object.value(QLatin1String(key)));
  return config;
}

}  // namespace tidewell
