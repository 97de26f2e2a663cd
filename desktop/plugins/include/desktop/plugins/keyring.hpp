// The "keyring" plugin: passwords and secrets in the system's credential store (the Secret
// Service, through libsecret), addressed by service and user. There is no fallback: without a
// credential store every command fails.
//
// Commands, each with {"service": text, "user": text}:
//   get_password -> text or null, set_password {"password": text}, delete_password,
//   get_secret -> list of bytes or null, set_secret {"secret": list of bytes}, delete_secret.
// A password is stored as its UTF-8 bytes; a secret and a password of the same service and user
// are one entry. Deleting a missing entry fails with a text that contains "not found".
// Entries carry the schema named after the application identifier, so only this application's
// entries are reachable.
#pragma once

#include "desktop/core.hpp"

#include <memory>

namespace gantrove::desktop::plugins {

std::unique_ptr<Plugin> make_keyring_plugin();

}  // namespace gantrove::desktop::plugins
