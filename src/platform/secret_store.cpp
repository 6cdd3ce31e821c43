/*
 * Keeps one text secret per (service, user name) pair in the desktop Secret Service through
 * libsecret. Each public call holds one process-wide lock for its whole run, opens the shared
 * service, and searches for items whose two attributes match the entry. Only then does it act:
 * setting writes the one match or creates a new item when there is none, while reading and
 * deleting need exactly one match. Any GError from the store becomes an Error whose kind separates
 * refused access from other failures.
 */
#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <utility>

namespace secret_store {
namespace {

// Entries are found by these two attributes only; the schema name is not
// matched, so entries made by other clients with the same attributes count.
const SecretSchema* schema() {
  // A function-local static is built once and lives for the whole program, so every call gets the
  // same pointer. The entry with a null name ends the attribute list that libsecret reads.
  static const SecretSchema schema = {
      "app.vantle.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

// One call at a time: the Secret Service proxy and its session are shared.
std::mutex& store_lock() {
  // A function-local static is constructed once, even when threads race on the first call. Each
  // public call locks it across connect, search and write, so two calls never interleave on the
  // shared proxy.
  static std::mutex lock;
  return lock;
}

// Each libsecret call fills a raw GError; wrapping it in ErrorPtr frees it on every return path,
// early ones included.
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
// Releases one reference when it goes out of scope; connect hands the service reference it
// receives to this wrapper.
template <class T> using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};

// Owns the list a search returns and one reference per item: the destructor unrefs each item and
// then frees the list, and a null list (no match) frees nothing. The move leaves the source null,
// so only one destructor frees the list.
struct ItemList {
  GList* items = nullptr;
  ItemList() = default;
  ItemList(ItemList&& other) noexcept : items(std::exchange(other.items, nullptr)) {}
  ItemList& operator=(ItemList&&) = delete;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
  // g_list_length walks the whole list; the lists here are expected to be short.
  std::size_t size() const { return g_list_length(items); }
  // Callers check size() first, because an empty list has a null items pointer.
  SecretItem* front() const { return SECRET_ITEM(items->data); }
};

Error access_error(std::string_view message) {
  return {ErrorKind::Access, "Couldn't access platform secure storage: " + std::string(message)};
}

Error platform_error(std::string_view message) {
  return {ErrorKind::Platform, "Platform secure storage failure: " + std::string(message)};
}

// A locked collection, denied bus access and a cancelled call become Access; everything else
// becomes Platform. A null error or null message still gives a Platform error with the text
// "unknown error".
Error from_gerror(const GError* error) {
  const std::string_view message = error && error->message ? error->message : "unknown error";
  if (error && ((error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) ||
                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
                g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)))
    return access_error(message);
  return platform_error(message);
}

std::unique_ptr<GHashTable, HashUnref> attributes(const Entry& entry) {
  // With g_free as the key and value destroy functions, the table owns the g_strdup copies and
  // frees them when its last reference is dropped.
  std::unique_ptr<GHashTable, HashUnref> table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(entry.service.c_str()));
  g_hash_table_insert(table.get(), g_strdup("username"), g_strdup(entry.user.c_str()));
  return table;
}

std::expected<ObjectPtr<SecretService>, Error> connect() {
  GError* raw = nullptr;
  // Gets the process-wide service object with a session open for moving secrets, or null with raw
  // set.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  // On failure raw may still be null; from_gerror handles that case.
  if (!service) return std::unexpected(from_gerror(error.get()));
  return ObjectPtr<SecretService>(service);
}

// The store's attributes are C strings of UTF-8: a name that isn't one would
// be cut at its NUL and meet another entry.
bool storable(std::string_view text) {
  return text.find('\0') == std::string_view::npos && g_utf8_validate_len(text.data(), text.size(), nullptr);
}

// Every item that matches the entry, unlocked where the store allows it.
std::expected<ItemList, Error> find(SecretService* service, const Entry& entry, bool load_secrets) {
  // Checked before the store is contacted, so a name holding a NUL never reaches the search, where
  // it would be cut short.
  if (!storable(entry.service) || !storable(entry.user))
    return std::unexpected(platform_error("the entry's name holds a NUL or is not UTF-8"));
  // SECRET_SEARCH_ALL returns every match, so more than one match can be reported as Ambiguous.
  // UNLOCK asks the store to unlock matching items, and secrets are loaded only when the caller
  // will read them.
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                              (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
  GError* raw = nullptr;
  ItemList found;
  // The temporary table from attributes() lives until the end of this full expression, so it stays
  // valid for the whole search.
  found.items = secret_service_search_sync(service, schema(), attributes(entry).get(), flags, nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return std::unexpected(from_gerror(error.get()));
  // If any match is still locked after the unlock attempt, the whole call fails as Access, even
  // when the other matches are unlocked.
  for (GList* item = found.items; item; item = item->next)
    if (secret_item_get_locked(SECRET_ITEM(item->data))) return std::unexpected(access_error("the collection is locked"));
  return found;
}

// Lists each match by its bus object path. For example, two matches give "Entry is matched by 2
// credentials: [p1, p2]".
Error ambiguous(const ItemList& found) {
  std::string paths;
  for (GList* item = found.items; item; item = item->next) {
    if (!paths.empty()) paths += ", ";
    paths += g_dbus_proxy_get_object_path(G_DBUS_PROXY(item->data));
  }
  return {ErrorKind::Ambiguous,
          "Entry is matched by " + std::to_string(found.size()) + " credentials: [" + paths + "]"};
}

Error no_entry() { return {ErrorKind::NoEntry, "No matching entry found in secure storage"}; }

}  // namespace

// With no match, creates an item in the default collection; with one match, replaces that item's
// secret; with more, fails as Ambiguous and writes nothing. For user "ann" and service "mail", the
// new item's label is "ann@mail".
std::expected<void, Error> set_password(const Entry& entry, std::string_view value) {
  std::lock_guard lock(store_lock());
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  auto found = find(service->get(), entry, false);
  if (!found) return std::unexpected(found.error());
  if (found->size() > 1) return std::unexpected(ambiguous(*found));

  // The length is passed explicitly, because a string_view need not end in a NUL.
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
  GError* raw = nullptr;
  gboolean stored;
  if (found->size() == 1) {
    stored = secret_item_set_secret_sync(found->front(), secret, nullptr, &raw);
  } else {
    const std::string label = entry.user + "@" + entry.service;
    stored = secret_service_store_sync(service->get(), schema(), attributes(entry).get(), SECRET_COLLECTION_DEFAULT,
                                       label.c_str(), secret, nullptr, &raw);
  }
  // Released on both paths before the result is checked, so a failed write does not keep the
  // value.
  secret_value_unref(secret);
  ErrorPtr error(raw);
  if (!stored) return std::unexpected(from_gerror(error.get()));
  return {};
}

// Secrets are loaded during the search; if the item still has none, it is loaded once more on its
// own before the reply is refused as Access.
std::expected<std::string, Error> get_password(const Entry& entry) {
  std::lock_guard lock(store_lock());
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  auto found = find(service->get(), entry, true);
  if (!found) return std::unexpected(found.error());
  if (found->size() == 0) return std::unexpected(no_entry());
  if (found->size() > 1) return std::unexpected(ambiguous(*found));

  // Returns null when the item's secret has not been loaded yet.
  SecretValue* secret = secret_item_get_secret(found->front());
  if (!secret) {
    GError* raw = nullptr;
    if (!secret_item_load_secret_sync(found->front(), nullptr, &raw)) {
      ErrorPtr error(raw);
      return std::unexpected(from_gerror(error.get()));
    }
    secret = secret_item_get_secret(found->front());
    if (!secret) return std::unexpected(access_error("the secret could not be read"));
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret, &length);
  // A null pointer from secret_value_get gives an empty string rather than a crash.
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(secret);
  // The value is copied and released before this check, so a BadEncoding return leaks nothing.
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr))
    return std::unexpected(Error{ErrorKind::BadEncoding, "Data is not UTF-8 encoded"});
  return text;
}

// Needs exactly one match: zero gives NoEntry and more gives Ambiguous, and in both cases nothing
// is deleted.
std::expected<void, Error> delete_password(const Entry& entry) {
  std::lock_guard lock(store_lock());
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  auto found = find(service->get(), entry, false);
  if (!found) return std::unexpected(found.error());
  if (found->size() == 0) return std::unexpected(no_entry());
  if (found->size() > 1) return std::unexpected(ambiguous(*found));
  GError* raw = nullptr;
  if (!secret_item_delete_sync(found->front(), nullptr, &raw)) {
    ErrorPtr error(raw);
    return std::unexpected(from_gerror(error.get()));
  }
  return {};
}

}  // namespace secret_store
