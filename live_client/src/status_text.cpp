/*
 * Formats an HTTP status code as its number and Beast's reason phrase, or a placeholder text when
 * Beast does not know the code.
 */
#include "steps.hpp"

#include <boost/beast/http/status.hpp>

namespace gantrove::live {

std::string status_text(unsigned code) {
  namespace http = boost::beast::http;
  const http::status status = http::int_to_status(code);
  std::string text = std::to_string(code) + " ";
  if (status == http::status::unknown) return text + "<unknown status code>";
  return text + std::string(http::obsolete_reason(status));
}

}  // namespace gantrove::live
