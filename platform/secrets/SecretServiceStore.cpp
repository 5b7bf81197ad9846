/*
 * Implements the storage hooks over libsecret's synchronous Secret Service calls, with the library
 * and the GLib functions it needs bound at run time on first use instead of linked. Each hook
 * first gets the shared service, turns the attribute map into a GHashTable of UTF-8 copies, makes
 * one call under a fixed schema whose attributes are all strings, and logs and clears any GError.
 * Smart-pointer deleters release tables, values and the service through the same bound functions.
 * Each hook checks service() before anything else, so none of them is reached when loading failed.
 */
#include "platform/secrets/SecretServiceStore.h"

#include "platform/runtime/LoadedLibrary.h"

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

// libsecret, loaded when the first secret is stored or read: with it come GIO,
// GObject and their own libraries, which no start of the program needs. GLib's and
// GObject's functions come from the libraries it brings.
struct LibSecret {
  // True only when the library opened and every pointer below was bound; when false, some pointers
  // may be null.
  bool loaded = false;
  decltype(&::secret_service_get_sync) secret_service_get_sync = nullptr;
  decltype(&::secret_service_store_sync) secret_service_store_sync = nullptr;
  decltype(&::secret_service_lookup_sync) secret_service_lookup_sync = nullptr;
  decltype(&::secret_service_clear_sync) secret_service_clear_sync = nullptr;
  decltype(&::secret_service_search_sync) secret_service_search_sync = nullptr;
  decltype(&::secret_value_new) secret_value_new = nullptr;
  decltype(&::secret_value_get) secret_value_get = nullptr;
  decltype(&::secret_value_unref) secret_value_unref = nullptr;
  decltype(&::secret_item_get_secret) secret_item_get_secret = nullptr;
  decltype(&::secret_item_get_attributes) secret_item_get_attributes = nullptr;
  decltype(&::g_object_unref) g_object_unref = nullptr;
  decltype(&::g_hash_table_new_full) g_hash_table_new_full = nullptr;
  decltype(&::g_hash_table_insert) g_hash_table_insert = nullptr;
  decltype(&::g_hash_table_unref) g_hash_table_unref = nullptr;
  decltype(&::g_hash_table_iter_init) g_hash_table_iter_init = nullptr;
  decltype(&::g_hash_table_iter_next) g_hash_table_iter_next = nullptr;
  decltype(&::g_str_hash) g_str_hash = nullptr;
  decltype(&::g_str_equal) g_str_equal = nullptr;
  decltype(&::g_strdup) g_strdup = nullptr;
  decltype(&::g_free) g_free = nullptr;
  decltype(&::g_clear_error) g_clear_error = nullptr;
  decltype(&::g_list_free_full) g_list_free_full = nullptr;

  // The && chain stops at the first function that fails to bind and leaves the later pointers
  // null, so loaded records the failure as a whole.
  LibSecret() {
    const LoadedLibrary library(TIDEWELL_LIBSECRET_SONAME);
#define TIDEWELL_BIND(function) library.bind(function, #function)
    loaded = library.isLoaded() && TIDEWELL_BIND(secret_service_get_sync) &&
             TIDEWELL_BIND(secret_service_store_sync) && TIDEWELL_BIND(secret_service_lookup_sync) &&
             TIDEWELL_BIND(secret_service_clear_sync) && TIDEWELL_BIND(secret_service_search_sync) &&
             TIDEWELL_BIND(secret_value_new) && TIDEWELL_BIND(secret_value_get) &&
             TIDEWELL_BIND(secret_value_unref) && TIDEWELL_BIND(secret_item_get_secret) &&
             TIDEWELL_BIND(secret_item_get_attributes) && TIDEWELL_BIND(g_object_unref) &&
             TIDEWELL_BIND(g_hash_table_new_full) && TIDEWELL_BIND(g_hash_table_insert) &&
             TIDEWELL_BIND(g_hash_table_unref) && TIDEWELL_BIND(g_hash_table_iter_init) &&
             TIDEWELL_BIND(g_hash_table_iter_next) && TIDEWELL_BIND(g_str_hash) &&
             TIDEWELL_BIND(g_str_equal) && TIDEWELL_BIND(g_strdup) && TIDEWELL_BIND(g_free) &&
             TIDEWELL_BIND(g_clear_error) && TIDEWELL_BIND(g_list_free_full);
#undef TIDEWELL_BIND
    if (!loaded)
      qCWarning(secretsLog) << "The Secret Service library" << TIDEWELL_LIBSECRET_SONAME
                            << "cannot be loaded.";
  }
};

// Loaded once; kept for the life of the process.
const LibSecret& libsecret() {
  // A function-local static, so the library is loaded once, by whichever thread calls first; C++
  // makes that initialisation thread-safe.
  static const LibSecret library;
  return library;
}

const SecretSchema* schema() {
  // Port is declared as a string like the rest, and the entry with a null name ends the list. With
  // no schema flags, libsecret also matches the schema name, so items of other schemas are never
  // found.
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
  void operator()(GHashTable* table) const { libsecret().g_hash_table_unref(table); }
};
using HashTable = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const { libsecret().secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// The table owns its strings: g_strdup copies each UTF-8 key and value and g_free is both destroy
// function, so the temporary QByteArrays may go away right after each insert.
HashTable toHashTable(const SecretAttributes& attributes) {
  HashTable table(libsecret().g_hash_table_new_full(libsecret().g_str_hash, libsecret().g_str_equal,
                                                    libsecret().g_free, libsecret().g_free));
  for (auto it = attributes.begin(); it != attributes.end(); ++it)
    libsecret().g_hash_table_insert(table.get(), libsecret().g_strdup(it.key().toUtf8().constData()),
                                    libsecret().g_strdup(it.value().toUtf8().constData()));
  return table;
}

SecretAttributes fromHashTable(GHashTable* table) {
  SecretAttributes attributes;
  GHashTableIter iterator;
  gpointer key = nullptr;
  gpointer value = nullptr;
  libsecret().g_hash_table_iter_init(&iterator, table);
  while (libsecret().g_hash_table_iter_next(&iterator, &key, &value)) {
    // The service adds its own bookkeeping attributes such as "xdg:schema".
    const QString name = QString::fromUtf8(static_cast<const char*>(key));
    // Keeps only the names the store itself accepts, so the returned map stays within
    // SecretStore::attributeNames().
    if (SecretStore::attributeNames().contains(name))
      attributes.insert(name, QString::fromUtf8(static_cast<const char*>(value)));
  }
  return attributes;
}

QByteArray bytesOf(SecretValue* value) {
  gsize length = 0;
  // The bytes are copied using the returned length, not up to a terminator, so a secret holding
  // zero bytes comes back whole.
  const gchar* data = libsecret().secret_value_get(value, &length);
  return QByteArray(data, qsizetype(length));
}

// Logs and clears a failure; GError messages of the Secret Service carry no secrets.
bool failed(GError*& error, const char* operation) {
  // The error is taken by reference so that g_clear_error frees it and sets the caller's pointer
  // back to null; true means a failure was reported.
  if (!error) return false;
  qCWarning(secretsLog) << "Secret Service" << operation << "failed:" << error->message;
  libsecret().g_clear_error(&error);
  return true;
}

// libsecret keeps one shared connection; the session is opened once and reused.
SecretService* service(const char* operation) {
  // Without the library every hook returns early here, before any converter or deleter calls
  // through a null pointer.
  if (!libsecret().loaded) return nullptr;
  GError* error = nullptr;
  // SECRET_SERVICE_OPEN_SESSION opens the session needed to pass secret values; the service comes
  // back as a new reference, released by the Service deleter.
  SecretService* service = libsecret().secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (failed(error, operation)) return nullptr;
  return service;
}

struct ServiceUnref {
  void operator()(SecretService* service) const { libsecret().g_object_unref(service); }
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
  // The value copies the bytes with an explicit length; the content type marks them as opaque.
  Value value(libsecret().secret_value_new(secret.constData(), secret.size(), contentType));
  GError* error = nullptr;
  // The temporary attribute table lives until the end of the full expression, so it outlives this
  // synchronous call.
  const gboolean stored = libsecret().secret_service_store_sync(
      connection.get(), schema(), toHashTable(attributes).get(), SECRET_COLLECTION_DEFAULT,
      label.toUtf8().constData(), value.get(), nullptr, &error);
  // failed() is evaluated first, so an error is logged and freed even when stored is false.
  return !failed(error, "store") && stored;
}

std::optional<QByteArray> SecretServiceStore::lookupItem(const SecretAttributes& attributes) {
  Service connection(service("lookup"));
  if (!connection) return std::nullopt;
  GError* error = nullptr;
  Value value(libsecret().secret_service_lookup_sync(connection.get(), schema(),
                                                     toHashTable(attributes).get(), nullptr, &error));
  // A null value with no error means nothing matched; both cases give nullopt.
  if (failed(error, "lookup") || !value) return std::nullopt;
  return bytesOf(value.get());
}

bool SecretServiceStore::removeItems(const SecretAttributes& attributes) {
  Service connection(service("remove"));
  if (!connection) return false;
  GError* error = nullptr;
  // secret_service_clear_sync returns false when nothing was removed as well as on error, so only
  // the log tells the two apart.
  const gboolean removed = libsecret().secret_service_clear_sync(
      connection.get(), schema(), toHashTable(attributes).get(), nullptr, &error);
  return !failed(error, "remove") && removed;
}

std::vector<SecretStore::Item> SecretServiceStore::searchItems(const SecretAttributes& attributes) {
  Service connection(service("search"));
  if (!connection) return {};
  GError* error = nullptr;
  // ALL returns every match instead of the first, UNLOCK asks the service to unlock locked items,
  // and LOAD_SECRETS fetches the values with the items so that secret_item_get_secret can return
  // them.
  const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  GList* found = libsecret().secret_service_search_sync(
      connection.get(), schema(), toHashTable(attributes).get(), flags, nullptr, &error);
  std::vector<Item> items;
  if (failed(error, "search")) return items;
  for (GList* node = found; node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    // secret_item_get_secret returns a new reference, or null when the item's secret was not
    // loaded.
    Value value(libsecret().secret_item_get_secret(item));
    if (!value) continue;  // still locked
    // The attribute table comes back as a new reference, released by the HashTable deleter.
    HashTable itemAttributes(libsecret().secret_item_get_attributes(item));
    items.push_back({fromHashTable(itemAttributes.get()), bytesOf(value.get())});
  }
  // Frees the list and drops the reference held on each item.
  libsecret().g_list_free_full(found, libsecret().g_object_unref);
  return items;
}

}  // namespace tidewell
