#include "platform/secrets/SecretServiceStore.h"

#include <QLoggingCategory>

// GLib's D-Bus headers use "signals" as a field name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <memory>

namespace tidewell {

namespace {

Q_LOGGING_CATEGORY(secretsLog, "tidewell.secrets")

constexpr const char* contentType = "application/octet-stream";

const SecretSchema* schema() {
  static const SecretSchema schema = {
      SecretServiceStore::schemaName(),
      SECRET_SCHEMA_NONE,
      {
          {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"scheme", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"port", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"realm", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"default", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTable = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

HashTable toHashTable(const SecretAttributes& attributes) {
  HashTable table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  for (auto it = attributes.begin(); it != attributes.end(); ++it)
    g_hash_table_insert(table.get(), g_strdup(it.key().toUtf8().constData()),
                        g_strdup(it.value().toUtf8().constData()));
  return table;
}

SecretAttributes fromHashTable(GHashTable* table) {
  SecretAttributes attributes;
  GHashTableIter iterator;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iterator, table);
  while (g_hash_table_iter_next(&iterator, &key, &value)) {
    // The service adds its own bookkeeping attributes such as "xdg:schema".
    const QString name = QString::fromUtf8(static_cast<const char*>(key));
    if (SecretStore::attributeNames().contains(name))
      attributes.insert(name, QString::fromUtf8(static_cast<const char*>(value)));
  }
  return attributes;
}

QByteArray bytesOf(SecretValue* value) {
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  return QByteArray(data, qsizetype(length));
}

// Logs and clears a failure; GError messages of the Secret Service carry no secrets.
bool failed(GError*& error, const char* operation) {
  if (!error) return false;
  qCWarning(secretsLog) << "Secret Service" << operation << "failed:" << error->message;
  g_clear_error(&error);
  return true;
}

// libsecret keeps one shared connection; the session is opened once and reused.
SecretService* service(const char* operation) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (failed(error, operation)) return nullptr;
  return service;
}

struct ServiceUnref {
  void operator()(SecretService* service) const { g_object_unref(service); }
};
using Service = std::unique_ptr<SecretService, ServiceUnref>;

}  // namespace

const char* SecretServiceStore::schemaName() {
  return "quorvik.Tidewell.Credential";
}

bool SecretServiceStore::storeItem(const SecretAttributes& attributes, const QString& label,
                                   const QByteArray& secret) {
  Service connection(service("store"));
  if (!connection) return false;
  Value value(secret_value_new(secret.constData(), secret.size(), contentType));
  GError* error = nullptr;
  const gboolean stored = secret_service_store_sync(connection.get(), schema(), toHashTable(attributes).get(),
                                                    SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(),
                                                    value.get(), nullptr, &error);
  return !failed(error, "store") && stored;
}

std::optional<QByteArray> SecretServiceStore::lookupItem(const SecretAttributes& attributes) {
  Service connection(service("lookup"));
  if (!connection) return std::nullopt;
  GError* error = nullptr;
  Value value(
      secret_service_lookup_sync(connection.get(), schema(), toHashTable(attributes).get(), nullptr, &error));
  if (failed(error, "lookup") || !value) return std::nullopt;
  return bytesOf(value.get());
}

bool SecretServiceStore::removeItems(const SecretAttributes& attributes) {
  Service connection(service("remove"));
  if (!connection) return false;
  GError* error = nullptr;
  const gboolean removed =
      secret_service_clear_sync(connection.get(), schema(), toHashTable(attributes).get(), nullptr, &error);
  return !failed(error, "remove") && removed;
}

std::vector<SecretStore::Item> SecretServiceStore::searchItems(const SecretAttributes& attributes) {
  Service connection(service("search"));
  if (!connection) return {};
  GError* error = nullptr;
  const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  GList* found = secret_service_search_sync(connection.get(), schema(), toHashTable(attributes).get(), flags,
                                            nullptr, &error);
  std::vector<Item> items;
  if (failed(error, "search")) return items;
  for (GList* node = found; node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    Value value(secret_item_get_secret(item));
    if (!value) continue;  // still locked
    HashTable itemAttributes(secret_item_get_attributes(item));
    items.push_back({fromHashTable(itemAttributes.get()), bytesOf(value.get())});
  }
  g_list_free_full(found, g_object_unref);
  return items;
}

}  // namespace tidewell
