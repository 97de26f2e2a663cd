// Text helpers of the client: Unicode case mapping, percent-encoding, and the decoding of a
// response body by its charset label. UTF-8 checks and trimming are in common/text.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gantrove::live::text {

// Full Unicode case mapping (root locale). Input must be valid UTF-8.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// Every byte other than A-Z, a-z, 0-9, "-", ".", "_" and "~" becomes "%" and two upper-case
// hexadecimal digits.
std::string percent_encode(std::string_view s);

// The WHATWG name of the encoding that a label stands for (for example "windows-1252" for
// "latin1"), or nothing for an unknown label. Surrounding ASCII white space and letter case of
// the label do not matter.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The charset parameter of a Content-Type value, unquoted; nothing when absent.
std::optional<std::string> charset_parameter(std::string_view content_type);

// Decodes a body as the WHATWG Encoding Standard's decode does: a byte-order mark wins over
// the given encoding, malformed input becomes U+FFFD. An unknown encoding is taken as UTF-8.
// The result is UTF-8.
std::string decode(std::string_view bytes, std::string_view encoding);

// decode() with the encoding named by the Content-Type's charset label, UTF-8 by default.
std::string decode_body(std::string_view bytes, std::string_view content_type);

}  // namespace gantrove::live::text
