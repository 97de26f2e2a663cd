/*
 * Implements the keyring plugin's six commands on top of libsecret's asynchronous password calls.
 * handle matches the command, and take_entry reads "service" and "user". get, set or remove then
 * builds an attribute table and starts a lookup, store or clear, handing over a heap Pending. The
 * matching callback takes the Pending back into a unique_ptr and answers through its responder.
 * on_build must run first: it fills the schema from the application identifier, and until then
 * every call is refused as not configured.
 */
#include "desktop/plugins/keyring.hpp"

#include "desktop/context.hpp"

#include <libsecret/secret.h>

#include <optional>

namespace gantrove::desktop::plugins {
namespace {

// The two attribute values that address an entry; they also fill the not-found sentence and the
// stored label.
struct Entry {
  std::string service;
  std::string user;
};

// One call waiting for the credential store.
struct Pending {
  // Kept beyond handle's return so the libsecret callback can answer the page later.
  std::shared_ptr<Responder> responder;
  bool as_text = false;  // get_password: the bytes answered as text
  Entry entry;
};

// A null error still yields a sentence, ending in "unknown error".
std::string store_failure(const GError* error) {
  return std::string("The credential store is not available: ") + (error ? error->message : "unknown error");
}

std::string not_found(const Entry& entry) {
  return "Credential not found: no entry for user \"" + entry.user + "\" of service \"" + entry.service +
         "\".";
}

// A list of integers 0 to 255; the framework's refusal otherwise.
std::expected<std::string, std::string> take_bytes(const Invocation& inv, std::string_view key) {
  // For example [0, 255, 7] gives three bytes, while [256], [-1], [1.5] or a non-list gives the
  // refusal.
  auto value = take_argument<Json>(inv, key);
  if (!value) return std::unexpected(value.error());
  std::string bytes;
  bool ok = value->is_array();
  // When the value is not an array, the loop runs over an empty array, so ok stays false and the
  // refusal follows.
  for (const Json& b : ok ? *value : Json::array()) {
    ok = b.is_number_integer() && b.get<std::int64_t>() >= 0 && b.get<std::int64_t>() <= 255;
    if (!ok) break;
    bytes.push_back(static_cast<char>(b.get<std::int64_t>()));
  }
  if (!ok) return std::unexpected(refusal_argument_type(inv.command, key, "a list of bytes"));
  return bytes;
}

GHashTable* attributes_of(const Entry& entry) {
  // The table owns copies of keys and values and frees both with g_free when its last reference
  // goes.
  GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(attributes, g_strdup("service"), g_strdup(entry.service.c_str()));
  g_hash_table_insert(attributes, g_strdup("user"), g_strdup(entry.user.c_str()));
  return attributes;
}

void stored(GObject*, GAsyncResult* result, gpointer data) {
  // Taking ownership first frees the Pending on every path of the callback.
  std::unique_ptr<Pending> call(static_cast<Pending*>(data));
  GError* error = nullptr;
  if (secret_password_store_finish(result, &error))
    call->responder->resolve(nullptr);
  else
    call->responder->reject(store_failure(error));
  g_clear_error(&error);
}

void looked_up(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> call(static_cast<Pending*>(data));
  GError* error = nullptr;
  // Three outcomes: an error, a null value when nothing is stored, or the stored bytes.
  SecretValue* value = secret_password_lookup_binary_finish(result, &error);
  if (error) {
    call->responder->reject(store_failure(error));
    g_error_free(error);
    return;
  }
  if (!value) {
    call->responder->resolve(nullptr);  // nothing stored
    return;
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // A secret is answered as byte values, so "A\xff" becomes [65, 255]; the unsigned cast keeps
  // bytes above 127 positive. A password is answered as text only when the bytes are valid UTF-8.
  if (!call->as_text) {
    Json list = Json::array();
    for (gsize i = 0; i < length; ++i) list.push_back(static_cast<unsigned char>(bytes[i]));
    call->responder->resolve(std::move(list));
  } else if (g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
    call->responder->resolve(std::string(bytes, length));
  } else {
    call->responder->reject("The stored credential is not text.");
  }
  secret_value_unref(value);
}

void cleared(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> call(static_cast<Pending*>(data));
  GError* error = nullptr;
  // A false result without an error means no entry matched, which becomes the "not found" refusal.
  bool removed = secret_password_clear_finish(result, &error);
  if (error)
    call->responder->reject(store_failure(error));
  else if (!removed)
    call->responder->reject(not_found(call->entry));
  else
    call->responder->resolve(nullptr);
  g_clear_error(&error);
}

class KeyringPlugin final : public Plugin {
 public:
  std::string name() const override { return "keyring"; }

  void on_build(App& app) override {
    // Without a context the name stays empty, and take_entry then refuses every command.
    if (app.context()) schema_name_ = app.context()->identifier;
    // The schema keeps a pointer into schema_name_, so the string must not change while calls are
    // pending.
    schema_.name = schema_name_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;  // the schema name is stored and matched
    // The attribute names must match the keys attributes_of inserts.
    schema_.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  }

  bool handle(std::string_view command, Invocation& inv) override {
    enum class Op { Get, Set, Delete };
    struct Command {
      std::string_view name;
      Op op;
      bool text;
    };
    // The text flag picks password or secret handling. Delete ignores it, because both kinds share
    // one entry.
    static constexpr Command kCommands[] = {
        {"get_password", Op::Get, true},     {"set_password", Op::Set, true},
        {"delete_password", Op::Delete, true}, {"get_secret", Op::Get, false},
        {"set_secret", Op::Set, false},      {"delete_secret", Op::Delete, false},
    };
    for (const Command& c : kCommands) {
      if (c.name != command) continue;
      auto entry = take_entry(inv);
      // take_entry has already rejected the call; returning true still marks the command as
      // handled.
      if (!entry) return true;
      if (c.op == Op::Get) get(inv, std::move(*entry), c.text);
      if (c.op == Op::Set) set(inv, std::move(*entry), c.text);
      if (c.op == Op::Delete) remove(inv, std::move(*entry));
      return true;
    }
    return false;
  }

 private:
  // The "service" and "user" arguments; refuses the call when either is missing or the store is
  // not configured.
  std::optional<Entry> take_entry(Invocation& inv) {
    auto service = take_argument<std::string>(inv, "service");
    auto user = take_argument<std::string>(inv, "user");
    // A missing service is reported ahead of a missing user.
    std::string refusal = !service ? service.error() : !user ? user.error() : std::string();
    if (refusal.empty() && schema_name_.empty()) refusal = "The credential store is not configured.";
    if (!refusal.empty()) {
      inv.responder->reject(refusal);
      return std::nullopt;
    }
    return Entry{std::move(*service), std::move(*user)};
  }

  void get(Invocation& inv, Entry entry, bool as_text) {
    GHashTable* attributes = attributes_of(entry);
    secret_password_lookupv(&schema_, attributes, nullptr, looked_up,
                            new Pending{inv.responder, as_text, std::move(entry)});
    g_hash_table_unref(attributes);
  }

  void set(Invocation& inv, Entry entry, bool as_text) {
    // A password comes in as text and a secret as a byte list; both are stored as bytes under the
    // same attributes.
    std::expected<std::string, std::string> bytes =
        as_text ? take_argument<std::string>(inv, "password") : take_bytes(inv, "secret");
    if (!bytes) {
      inv.responder->reject(bytes.error());
      return;
    }
    SecretValue* value = secret_value_new(bytes->data(), static_cast<gssize>(bytes->size()),
                                          as_text ? "text/plain" : "application/octet-stream");
    // For service "mail" and user "u1" the label is "mail / u1".
    std::string label = entry.service + " / " + entry.user;
    GHashTable* attributes = attributes_of(entry);
    secret_password_storev_binary(&schema_, attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                  nullptr, stored, new Pending{inv.responder, as_text, std::move(entry)});
    g_hash_table_unref(attributes);
    secret_value_unref(value);
  }

  void remove(Invocation& inv, Entry entry) {
    GHashTable* attributes = attributes_of(entry);
    secret_password_clearv(&schema_, attributes, nullptr, cleared,
                           new Pending{inv.responder, false, std::move(entry)});
    g_hash_table_unref(attributes);
  }

  std::string schema_name_;
  SecretSchema schema_{};  // the attribute list ends at the first unnamed entry
};

}  // namespace

std::unique_ptr<Plugin> make_keyring_plugin() { return std::make_unique<KeyringPlugin>(); }

}  // namespace gantrove::desktop::plugins
