/*
 * Builds the refusal messages returned for failed commands and pulls typed arguments out of an
 * Invocation's JSON args. Each take_argument specialization looks up the key through
 * find_argument, which finds nothing when args is not an object or lacks the key. It returns
 * either the converted value or a refusal naming the command and the key. The string, bool and
 * uint32 versions treat an explicit null like a missing key, while the Json version accepts null.
 * App::context hands out one shared, default-constructed Context.
 */
#include "desktop/core.hpp"

#include "desktop/context.hpp"

#include <cstdint>
#include <limits>

namespace gantrove::desktop {

const Context& App::context() const {
  // A function-local static, built once on first call and alive until program end, so the returned
  // reference stays valid and every App shares it.
  static const Context kEmpty;
  return kEmpty;
}

std::string refusal_unknown_command(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

// The key appears twice, in the prefix and again after "missing required key".
std::string refusal_missing_argument(std::string_view command, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: missing required key " + std::string(key);
}

std::string refusal_argument_type(std::string_view command, std::string_view key,
                                  std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: expected " + std::string(expected);
}

std::string refusal_missing_state(std::string_view command, std::string_view parameter) {
  return "state not managed for field `" + std::string(parameter) + "` on command `" +
         std::string(command) + "`";
}

namespace {
const Json* find_argument(const Invocation& inv, std::string_view key) {
  // Non-object args, such as an array or null, make every key count as missing.
  if (!inv.args.is_object()) return nullptr;
  auto it = inv.args.find(key);
  return it == inv.args.end() ? nullptr : &*it;
}
}  // namespace

template <>
std::expected<std::string, std::string> take_argument<std::string>(const Invocation& inv,
                                                                   std::string_view key) {
  const Json* v = find_argument(inv, key);
  // Null and absent both get the missing-key refusal rather than a type refusal.
  if (!v || v->is_null()) return std::unexpected(refusal_missing_argument(inv.command, key));
  if (!v->is_string()) return std::unexpected(refusal_argument_type(inv.command, key, "a string"));
  return v->get<std::string>();
}

template <>
std::expected<bool, std::string> take_argument<bool>(const Invocation& inv, std::string_view key) {
  const Json* v = find_argument(inv, key);
  if (!v || v->is_null()) return std::unexpected(refusal_missing_argument(inv.command, key));
  if (!v->is_boolean()) return std::unexpected(refusal_argument_type(inv.command, key, "a boolean"));
  return v->get<bool>();
}

template <>
std::expected<std::uint32_t, std::string> take_argument<std::uint32_t>(const Invocation& inv,
                                                                       std::string_view key) {
  const Json* v = find_argument(inv, key);
  if (!v || v->is_null()) return std::unexpected(refusal_missing_argument(inv.command, key));
  // Integers stored as unsigned are bounded here. 4294967296 fails the bound and falls through,
  // and floating values such as 3.0 reach the type refusal.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  // Catches signed storage: -1 fails the lower bound, and 4294967295 passes.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0 &&
      v->get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(v->get<std::int64_t>());
  return std::unexpected(refusal_argument_type(inv.command, key, "an unsigned 32-bit integer"));
}

// Any JSON value, null included, as long as the key is present.
template <>
std::expected<Json, std::string> take_argument<Json>(const Invocation& inv, std::string_view key) {
  const Json* v = find_argument(inv, key);
  // Only absence is refused, and a null value is returned as is.
  if (!v) return std::unexpected(refusal_missing_argument(inv.command, key));
  return *v;
}

}  // namespace gantrove::desktop
