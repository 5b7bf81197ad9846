#pragma once

#include "platform/objectstore/FetchRequest.h"
#include "store/ChangeToken.h"
#include "store/ChannelConfig.h"
#include "store/StoredAttributes.h"

#include <QImage>

#include <atomic>
#include <memory>
#include <vector>

namespace tidewell {

class Category;
class Item;

// A subscribed feed, or a smart list ("Latest Zivi", "Unread Items", "Favorites").
// A row whose `system` is not 1 (absent included) is a feed.
class Channel : public ManagedObject {
  Q_OBJECT

 public:
  static QString entity() { return QStringLiteral("Channel"); }
  static FetchRequest fetchRequest() { return FetchRequest(entity()); }

  TIDEWELL_STORED_ATTRIBUTE(QDateTime, created, setCreated)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, date, setDate)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, archived, setArchived)
  TIDEWELL_STORED_ATTRIBUTE(QString, guid, setGuid)
  TIDEWELL_STORED_ATTRIBUTE(QString, latest, setLatest)
  TIDEWELL_STORED_ATTRIBUTE(QString, icon, setIcon)
  TIDEWELL_STORED_ATTRIBUTE(qint64, interval, setInterval)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, modified, setModified)
  TIDEWELL_STORED_ATTRIBUTE(qint64, position, setPosition)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, read, setRead)
  TIDEWELL_STORED_ATTRIBUTE(bool, smart, setSmart)
  TIDEWELL_STORED_ATTRIBUTE(bool, refreshed, setRefreshed)
  TIDEWELL_STORED_ATTRIBUTE(QString, summary, setSummary)
  TIDEWELL_STORED_ATTRIBUTE(qint64, sync, setSync)
  TIDEWELL_STORED_ATTRIBUTE(bool, system, setSystem)
  TIDEWELL_STORED_ATTRIBUTE(QString, title, setTitle)
  TIDEWELL_STORED_ATTRIBUTE(QString, type, setType)
  TIDEWELL_STORED_ATTRIBUTE(QString, url, setUrl)
  TIDEWELL_STORED_ATTRIBUTE(QString, website, setWebsite)
  TIDEWELL_STORED_ATTRIBUTE(QByteArray, token, setToken)
  TIDEWELL_STORED_ATTRIBUTE(QByteArray, config, setConfig)
  TIDEWELL_STORED_ATTRIBUTE(bool, background, setBackground)
  TIDEWELL_STORED_ATTRIBUTE(qint64, authentication, setAuthentication)
  TIDEWELL_STORED_ATTRIBUTE(qint64, unread, setUnread)
  TIDEWELL_STORED_ATTRIBUTE(qint64, starred, setStarred)
  TIDEWELL_STORED_ATTRIBUTE(qint64, primary, setPrimary)
  TIDEWELL_STORED_ATTRIBUTE(QString, language, setLanguage)

  // A smart list's article predicate, kept through PredicateTransformer.
  std::optional<Predicate> predicate() const;
  void setPredicate(const Predicate& predicate);

  Category* channelCategory() const;
  void setChannelCategory(Category* category);
  std::vector<Item*> channelItems() const;

  bool isSmartList() const { return system() == true; }

  // Fields that are never stored; they start empty whenever the object is made or
  // loaded anew.
  const std::optional<QImage>& cachedImage() const { return cachedImage_; }
  void setCachedImage(const std::optional<QImage>& image) { cachedImage_ = image; }
  bool cachePathChecked() const { return cachePathChecked_->load(); }
  int iconRetrievals() const { return iconRetrievals_; }
  void setIconRetrievals(int retrievals) { iconRetrievals_ = retrievals; }

  // The feed's icon: the picture in memory, else the one cached on disk. Main thread.
  std::optional<QImage> favicon();
  // Keeps the picture and, for a feed, writes it to the cache file in the background.
  // Nothing never clears a picture.
  void setFavicon(const std::optional<QImage>& image);
  // Forgets the picture and deletes the cache file, when there is one.
  void removeCachedFavicon();
  // "<caches>/favicons": where the icon files live.
  static QString faviconFolder();
  // The cache file of a feed: the guid without ":", "/" and ".", or its MD5 digits
  // when that leaves no usable file name. Always directly inside faviconFolder().
  static QString faviconFilePath(const QString& guid);

  // The feed's own-zone change token; none when `token` is absent or not its JSON.
  std::optional<ChangeToken> changeToken() const;
  void setChangeToken(const ChangeToken& token);
  // The feed's options; the default record when `config` is absent or not JSON.
  ChannelConfig channelConfig() const;
  void setChannelConfig(const ChannelConfig& config);

  // The sidebar badges: the stored counter as text when badges show on this row
  // and it is above 0.
  std::optional<QString> unreadCount() const;
  std::optional<QString> starredCount() const;

 protected:
  QVariant computedValue(const QString& key) const override;
  void resetTransientValues() override;

 private:
  std::optional<QString> badgeText(const std::optional<qint64>& counter) const;
  // Stores the bytes unless the attribute holds exactly them already.
  void storeIfChanged(const QString& key, const QByteArray& bytes);

  std::optional<QImage> cachedImage_;
  // Shared with the background write that sets it, which may outlive the object.
  std::shared_ptr<std::atomic<bool>> cachePathChecked_ = std::make_shared<std::atomic<bool>>(false);
  int iconRetrievals_ = 0;
};

}  // namespace tidewell
