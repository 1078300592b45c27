/*
 * Keeps password items in the session's keyring through libsecret's blocking calls and turns each
 * failure into a Status code. The code holds nothing between calls: each public function asks for
 * the service again. update, read and remove go through find, where no match is an error; add and
 * accounts use connect and search directly, because for them an empty result is normal. Searches
 * neither unlock nor load, so the lock is tested before a secret is written or loaded, and read
 * fetches the value itself.
 */
#include "BrivelCore/Foundation/SecretStore.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "BrivelCore/Foundation/Held.hpp"

namespace brivel::SecretStore {

namespace {

// Items carry the schema name as "xdg:schema" too, so that only our own items ever match.
const SecretSchema schema = {"local.brivel.staff.channel",
                             SECRET_SCHEMA_NONE,
                             {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                             0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Frees the GError that a GLib call may store here. GLib expects the pointer to be null when a
// call starts, so one holder can serve two calls only if the first left no error, as in add.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
};

// Each alias ties a type to the function that gives up its reference, so the early returns below
// need no clean-up code.
template <class T>
using Owned = Held<T, g_object_unref>;
using Table = Held<GHashTable, g_hash_table_unref>;
using Value = Held<SecretValue, secret_value_unref>;

// A list of items, each held once.
struct Items {
    GList* list = nullptr;
    // Frees the list cells together with the reference on each item, so an item pointer taken from
    // the list is valid only while its Items lives. A null list, from a search without a match, is
    // fine.
    ~Items() { g_list_free_full(list, g_object_unref); }
};

// Only the error's kind is used: its text may name the service's objects and is never shown.
int status(const GError* error) {
    // Codes have a meaning only within their domain, so the domain is tested first. The error must
    // not be null here; callers test it before the call.
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED: return interactionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT: return itemNotFound;
        case SECRET_ERROR_ALREADY_EXISTS: return duplicateItem;
        default: return internalComponent;
        }
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return userCanceled;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED: return authFailed;
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED: return notAvailable;
        default: return internalComponent;
        }
    }
    return internalComponent;
}

// The session's service, or the status of the failure to reach it.
int connect(Owned<SecretService>& service) {
    ErrorHolder failure;
    service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &failure.error));
    if (service) return success;
    // Coarser than status(): apart from a cancellation, every failure to connect is notAvailable,
    // even a refusal that status() would report as authFailed.
    if (failure.error && g_error_matches(failure.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return userCanceled;
    return notAvailable;
}

// Builds the search table without copying strings: it stores bare pointers and frees none of them.
// `serviceText` gives the view a terminated string owned by the caller; it and `account` must
// outlive the table unchanged. A null `account` leaves that key out, so every account of the
// service matches.
Table attributes(std::string_view service, const std::string* account, std::string& serviceText) {
    serviceText = std::string(service);
    Table table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), serviceText.data());
    if (account) g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account->c_str()));
    return table;
}

// Every item of the service (and the account, when given), locked ones included; nothing is
// unlocked and no secret is loaded.
int search(SecretService* service, std::string_view serviceName, const std::string* account, Items& items) {
    // Declared before the table that points into it, so that it is destroyed after it.
    std::string serviceText;
    const Table table = attributes(serviceName, account, serviceText);
    ErrorHolder failure;
    items.list = secret_service_search_sync(service, &schema, table.get(), SECRET_SEARCH_ALL, nullptr, &failure.error);
    // No match is still success, with a null list; what that means is left to the caller.
    return failure.error ? status(failure.error) : success;
}

// The items of the service and account on a fresh connection; itemNotFound when there is none.
int find(std::string_view service, std::string_view account, Owned<SecretService>& connection, Items& items) {
    if (const int result = connect(connection); result != success) return result;
    const std::string accountText(account);
    if (const int result = search(connection.get(), service, &accountText, items); result != success) return result;
    return items.list ? success : itemNotFound;
}

// The explicit size keeps zero bytes inside the value from ending it. secret_value_new copies the
// bytes, so `value` need not outlive the result.
Value secret(const Data& value) {
    return Value(secret_value_new(reinterpret_cast<const gchar*>(value.data()), static_cast<gssize>(value.size()),
                                  "application/octet-stream"));
}

}  // namespace

int add(std::string_view service, std::string_view account, const Data& value) {
    Owned<SecretService> connection;
    if (const int result = connect(connection); result != success) return result;

    ErrorHolder failure;
    const Owned<SecretCollection> collection(secret_collection_for_alias_sync(
        connection.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &failure.error));
    if (failure.error) return status(failure.error);
    if (!collection) return notAvailable;  // a keyring without a default collection
    if (secret_collection_get_locked(collection.get())) return interactionNotAllowed;

    const std::string accountText(account);
    Items existing;
    // The search is not limited to the default collection, so an item in another keyring, locked
    // or not, also counts as a duplicate.
    if (const int result = search(connection.get(), service, &accountText, existing); result != success) return result;
    if (existing.list) return duplicateItem;

    std::string serviceText;
    const Table table = attributes(service, &accountText, serviceText);
    // The label is for display; lookups here go by the attributes. Service "sync" and account "a1"
    // give "sync a1".
    const std::string label = serviceText + " " + accountText;
    const Value secretValue = secret(value);
    const Owned<SecretItem> item(secret_item_create_sync(collection.get(), &schema, table.get(), label.c_str(),
                                                         secretValue.get(), SECRET_ITEM_CREATE_NONE, nullptr,
                                                         &failure.error));
    if (failure.error) return status(failure.error);
    return item ? success : internalComponent;
}

int update(std::string_view service, std::string_view account, const Data& value) {
    Owned<SecretService> connection;
    Items items;
    if (const int result = find(service, account, connection, items); result != success) return result;
    // The list has at least one item once find succeeds. When several match, the first is used, as
    // in read, whereas remove goes through them all.
    auto* item = static_cast<SecretItem*>(items.list->data);
    if (secret_item_get_locked(item)) return interactionNotAllowed;
    const Value secretValue = secret(value);
    ErrorHolder failure;
    if (!secret_item_set_secret_sync(item, secretValue.get(), nullptr, &failure.error)) {
        return failure.error ? status(failure.error) : internalComponent;
    }
    return success;
}

int read(std::string_view service, std::string_view account, Data& value) {
    // Emptied before anything can fail, so that old bytes never accompany an error code.
    value.clear();
    Owned<SecretService> connection;
    Items items;
    if (const int result = find(service, account, connection, items); result != success) return result;
    auto* item = static_cast<SecretItem*>(items.list->data);
    if (secret_item_get_locked(item)) return interactionNotAllowed;
    ErrorHolder failure;
    // The search left the secret out, so it must be loaded before secret_item_get_secret has
    // anything to return.
    if (!secret_item_load_secret_sync(item, nullptr, &failure.error)) {
        return failure.error ? status(failure.error) : internalComponent;
    }
    const Value secretValue(secret_item_get_secret(item));
    if (!secretValue) return success;  // an item without a value: no bytes
    gsize length = 0;
    // The bytes belong to `secretValue` and are copied out before it is released.
    const gchar* bytes = secret_value_get(secretValue.get(), &length);
    if (bytes && length > 0) value.assign(bytes, bytes + length);
    return success;
}

int remove(std::string_view service, std::string_view account) {
    Owned<SecretService> connection;
    Items items;
    if (const int result = find(service, account, connection, items); result != success) return result;
    // Stops at the first item that is locked or cannot be deleted; the items before it are already
    // gone by then.
    for (GList* entry = items.list; entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret_item_get_locked(item)) return interactionNotAllowed;
        ErrorHolder failure;
        if (!secret_item_delete_sync(item, nullptr, &failure.error)) {
            return failure.error ? status(failure.error) : internalComponent;
        }
    }
    return success;
}

int accounts(std::string_view service, std::vector<std::string>& accounts) {
    accounts.clear();
    Owned<SecretService> connection;
    if (const int result = connect(connection); result != success) return result;
    Items items;
    if (const int result = search(connection.get(), service, nullptr, items); result != success) return result;
    for (GList* entry = items.list; entry; entry = entry->next) {
        // The service shows a locked item's attributes, but a locked keyring gives nothing away.
        if (secret_item_get_locked(static_cast<SecretItem*>(entry->data))) {
            // Drops the names gathered so far: an unlocked "a1" followed by a locked item yields
            // an empty list, not a partial one.
            accounts.clear();
            return interactionNotAllowed;
        }
        const Table table(secret_item_get_attributes(static_cast<SecretItem*>(entry->data)));
        if (!table) continue;
        // The string belongs to the table, which is released at the end of this pass, so
        // emplace_back makes a copy. An item without the attribute is skipped.
        const auto* account = static_cast<const char*>(g_hash_table_lookup(table.get(), "account"));
        if (account) accounts.emplace_back(account);
    }
    return success;
}

}  // namespace brivel::SecretStore
