/*
 * Normalizes typed input into a bare user name or returns the fixed error sentence; trimming runs
 * before "@" removal, so a space after an "@" survives and fails the character check.
 */
#include "live_session/username.hpp"

#include "common/text.hpp"

#include <algorithm>

namespace gantrove::live_session {

std::expected<std::string, std::string> clean_live_username(std::string_view given) {
  std::string_view name = text::trim_white_space(given);
  while (name.starts_with('@')) name.remove_prefix(1);
  const bool allowed = std::ranges::all_of(name, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_';
  });
  if (name.size() < 2 || name.size() > 24 || !allowed) {
    return std::unexpected(std::string(kInvalidLiveUsername));
  }
  return std::string(name);
}

}  // namespace gantrove::live_session
