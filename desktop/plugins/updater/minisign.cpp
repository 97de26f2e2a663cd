/*
 * Parses minisign public keys and signature files, each given as base64 of the file's text, and
 * verifies data against them with libsodium's Ed25519. read_public_key takes the key id and key
 * from the key file's second line. verify_signature decodes the four-line signature file into a
 * Signature, requires its key id to match, verifies the signature over the data or over its
 * BLAKE2b-512 hash, then verifies the global signature over the signature bytes plus the trusted
 * comment. Both split text with lines(), which accepts LF or CRLF endings.
 */
#include "minisign.hpp"

#include "../support/base64.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace gantrove::desktop::plugins::updater {
namespace {

constexpr std::size_t kIdBytes = 8;
constexpr std::size_t kKeyBytes = crypto_sign_PUBLICKEYBYTES;  // 32
constexpr std::size_t kSigBytes = crypto_sign_BYTES;           // 64
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Lines of a text file, without their line ends.
std::vector<std::string_view> lines(std::string_view text) {
  // A trailing newline yields no empty last entry, e.g. "a\r\nb\n" gives {"a", "b"}; a blank line
  // in the middle does give an empty entry. The views point into text, so it must outlive the
  // result.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

bool ed25519_verify(const std::uint8_t* sig, std::string_view message, const PublicKey& key) {
  return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.key.data()) == 0;
}

std::string blake2b_512(std::string_view data) {
  // 64 bytes, the hash length that the prehashed ED mode signs.
  std::string hash(crypto_generichash_BYTES_MAX, '\0');  // 64 bytes
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, hash.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(hash.data()), hash.size());
  return hash;
}

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, kIdBytes> key_id{};
  std::array<std::uint8_t, kSigBytes> signature{};
  // Points into the decoded signature text, which must outlive this struct; in verify_signature
  // that text is the local file.
  std::string_view trusted_comment;
  std::array<std::uint8_t, kSigBytes> global_signature{};
};

// Reads the four lines of a signature file: untrusted comment, signature, trusted comment,
// global signature.
std::optional<Signature> read_signature(std::string_view file) {
  auto l = lines(file);
  // Lines past the fourth are ignored; the third must start with the trusted-comment prefix.
  if (l.size() < 4 || !l[2].starts_with(kTrustedPrefix)) return std::nullopt;
  auto sig = base64_decode(l[1]);
  auto global = base64_decode(l[3]);
  // The signature line decodes to 2 algorithm bytes, 8 key id bytes and 64 signature bytes, 74 in
  // all; the global signature line to exactly 64.
  if (!sig || sig->size() != 2 + kIdBytes + kSigBytes || !global || global->size() != kSigBytes)
    return std::nullopt;
  Signature s;
  std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return std::nullopt;
  // Ed signs the data itself, ED signs its BLAKE2b-512 hash; any other two bytes were rejected
  // above.
  s.prehashed = algorithm == "ED";
  std::memcpy(s.key_id.data(), sig->data() + 2, kIdBytes);
  std::memcpy(s.signature.data(), sig->data() + 2 + kIdBytes, kSigBytes);
  s.trusted_comment = l[2].substr(kTrustedPrefix.size());
  std::memcpy(s.global_signature.data(), global->data(), kSigBytes);
  return s;
}

}  // namespace

std::expected<PublicKey, std::string> read_public_key(std::string_view configured) {
  if (sodium_init() < 0) return std::unexpected("the signature library could not start");
  constexpr const char* kBad = "the configured update key is not a minisign public key";
  auto file = base64_decode(configured);
  if (!file) return std::unexpected(kBad);
  auto l = lines(*file);
  // Only the first two lines are read, and the first must be the untrusted comment.
  if (l.size() < 2 || !l[0].starts_with("untrusted comment:")) return std::unexpected(kBad);
  auto raw = base64_decode(l[1]);
  // 2 + 8 + 32 = 42 bytes, starting with the Ed algorithm tag; ED is not accepted for keys.
  if (!raw || raw->size() != 2 + kIdBytes + kKeyBytes || !raw->starts_with("Ed")) return std::unexpected(kBad);
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, kIdBytes);
  std::memcpy(key.key.data(), raw->data() + 2 + kIdBytes, kKeyBytes);
  return key;
}

std::expected<void, std::string> verify_signature(const PublicKey& key, std::string_view data,
                                                  std::string_view signature) {
  if (sodium_init() < 0) return std::unexpected("the signature library could not start");
  auto file = base64_decode(signature);
  // A base64 failure and a malformed file give the same message.
  auto sig = file ? read_signature(*file) : std::nullopt;
  if (!sig) return std::unexpected("the update's signature is not a minisign signature");
  // The key id is compared before any cryptography, so a package signed with another key gets its
  // own message.
  if (sig->key_id != key.key_id)
    return std::unexpected("the update was signed with another key than the one Gantrove trusts");
  const bool valid = sig->prehashed ? ed25519_verify(sig->signature.data(), blake2b_512(data), key)
                                    : ed25519_verify(sig->signature.data(), data, key);
  if (!valid) return std::unexpected("the update's signature does not match the downloaded package");
  // The trusted comment is signed together with the signature itself.
  std::string global(reinterpret_cast<const char*>(sig->signature.data()), kSigBytes);
  // The global signature covers the 64 raw signature bytes followed by the trusted comment without
  // its prefix.
  global.append(sig->trusted_comment);
  if (!ed25519_verify(sig->global_signature.data(), global, key))
    return std::unexpected("the update's trusted comment does not match its signature");
  return {};
}

}  // namespace gantrove::desktop::plugins::updater
