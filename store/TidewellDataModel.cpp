#include "store/TidewellDataModel.h"

#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/Token.h"
#include "store/Tombstone.h"

#include <mutex>

namespace tidewell {

namespace {

using T = AttributeType;

EntityDescription channelEntity() {
  return {QStringLiteral("Channel"),
          {{"created", T::Date},      {"date", T::Date},          {"archived", T::Date},
           {"guid", T::String},       {"latest", T::String},      {"icon", T::String},
           {"interval", T::Integer},  {"modified", T::Date},      {"position", T::Integer},
           {"predicate", T::Binary},  {"read", T::Date},          {"smart", T::Boolean},
           {"refreshed", T::Boolean}, {"summary", T::String},     {"sync", T::Integer},
           {"system", T::Boolean},    {"title", T::String},       {"type", T::String},
           {"url", T::String},        {"website", T::String},     {"token", T::Binary},
           {"config", T::Binary},     {"background", T::Boolean}, {"authentication", T::Integer},
           {"unread", T::Integer},    {"starred", T::Integer},    {"primary", T::Integer},
           {"language", T::String},
           // The title and folder guid the feed's record held when this machine last
           // read or wrote it: a later change of either on one machine is told from
           // one on another by them. Kept by the sync alone.
           {"syncedTitle", T::String}, {"syncedFolderGuid", T::String}},
          {{"channel_category", "Category", "category_channels", false, DeleteRule::Nullify},
           {"channel_items", "Item", "item_channel", true, DeleteRule::Cascade}},
          // Subscribing and importing ask first whether an address is known already.
          {{"guid"}, {"url"}}};
}

EntityDescription itemEntity() {
  return {QStringLiteral("Item"),
          {{"identifier", T::String},
           {"author", T::String},
           {"content", T::String, true},
           {"created", T::Date},
           {"date", T::Date},
           {"guid", T::String},
           {"related", T::String},
           {"indexed", T::Boolean},
           {"unstarred", T::Boolean},
           {"type", T::Integer},
           {"link", T::String},
           {"modified", T::Date},
           {"poster", T::String},
           {"reader", T::String, true},
           {"read", T::Date},
           {"starred", T::Date},
           {"summary", T::String, true},
           {"sync", T::Integer},
           {"title", T::String},
           {"previous", T::Date},
           {"engine", T::Integer}},
          {{"item_channel", "Channel", "channel_items", false, DeleteRule::Nullify},
           {"item_medias", "Media", "media_item", true, DeleteRule::Cascade}},
          {{"item_channel", "guid"},
           {"item_channel", "read", "sync"},
           // A feed's newest articles first (its list) without sorting all of them.
           {"item_channel", "date"},
           {"sync"},
           {"created"},
           {"starred"},
           {"identifier"},
           // The smart lists in date order, read from the index alone.
           {"date", "identifier", "sync", "read", "starred"}}};
}

// No operation deletes a folder that still holds feeds, except the resync, which
// deletes the feeds itself; nullify keeps a stray feed rather than losing it.
EntityDescription categoryEntity() {
  return {QStringLiteral("Category"),
          {{"created", T::Date},
           {"modified", T::Date},
           {"guid", T::String},
           {"position", T::Integer},
           {"standard", T::Boolean},
           {"sync", T::Integer},
           {"system", T::Boolean},
           {"title", T::String}},
          {{"category_channels", "Channel", "channel_category", true, DeleteRule::Nullify}},
          {{"guid"}}};
}

EntityDescription mediaEntity() {
  return {QStringLiteral("Media"),
          {{"url", T::String},
           {"type", T::String},
           {"title", T::String},
           {"width", T::Integer},
           {"height", T::Integer},
           {"embedded", T::Boolean}},
          {{"media_item", "Item", "item_medias", false, DeleteRule::Nullify}},
          {}};
}

EntityDescription tokenEntity() {
  return {QStringLiteral("Token"),
          {{"identifier", T::String},
           {"data", T::Binary},
           {"created", T::Date},
           {"modified", T::Date},
           {"final", T::Boolean}},
          {},
          {{"identifier"}}};
}

EntityDescription tombstoneEntity() {
  return {QStringLiteral("Tombstone"),
          {{"table", T::String}, {"attribute", T::String}, {"id", T::String}, {"created", T::Date}},
          {},
          {{"table", "attribute", "id"}}};
}

}  // namespace

std::shared_ptr<const ManagedObjectModel> tidewellDataModel() {
  static const std::shared_ptr<const ManagedObjectModel> model = [] {
    auto built = std::make_shared<ManagedObjectModel>();
    built->version = 1;
    // The article's feed alone and its date alone: the indexes that begin with them
    // serve the same reads.
    built->retiredIndexes = {QStringLiteral("Item_item_channel"), QStringLiteral("Item_date")};
    built->addEntity(channelEntity());
    built->addEntity(itemEntity());
    built->addEntity(categoryEntity());
    built->addEntity(mediaEntity());
    built->addEntity(tokenEntity());
    built->addEntity(tombstoneEntity());
    return built;
  }();
  return model;
}

void registerEntityClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    ManagedObject::registerClass<Channel>(Channel::entity());
    ManagedObject::registerClass<Item>(Item::entity());
    ManagedObject::registerClass<Category>(Category::entity());
    ManagedObject::registerClass<Media>(Media::entity());
    ManagedObject::registerClass<Token>(Token::entity());
    ManagedObject::registerClass<Tombstone>(Tombstone::entity());
  });
}

}  // namespace tidewell
