/*
 * Supplies the client's base URLs: whatever detail::test_base_urls returns when it returns one,
 * otherwise defaults built once and reused.
 */
#include "live_client/settings.hpp"

namespace gantrove::live {

BaseUrls default_base_urls() {
  return BaseUrls{kWebBaseUrl, kWebcastBaseUrl, std::nullopt};
}

BaseUrls process_base_urls() {
  if (auto replaced = detail::test_base_urls()) return *replaced;
  static const BaseUrls defaults = default_base_urls();
  return defaults;
}

}  // namespace gantrove::live
