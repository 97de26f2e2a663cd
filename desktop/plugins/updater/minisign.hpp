// minisign signatures, checked with libsodium: Ed25519 over the file (legacy "Ed") or over its
// BLAKE2b-512 hash ("ED"), and the global signature that binds the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace gantrove::desktop::plugins::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The configured key: base64 of a minisign public-key file (a comment line, then the key line).
std::expected<PublicKey, std::string> read_public_key(std::string_view configured);

// `signature`: base64 of a minisign signature file, as the update manifest carries it.
std::expected<void, std::string> verify_signature(const PublicKey& key, std::string_view data,
                                                  std::string_view signature);

}  // namespace gantrove::desktop::plugins::updater
