#pragma once
// Compact JSON text for answers and events: no spaces, keys in the value's own order (an
// `ordered_json` keeps the order it was built in), and invalid UTF-8 written as U+FFFD instead of
// throwing.
#include <nlohmann/json.hpp>

#include <string>

namespace gantrove {

template <class Json>
std::string compact_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace gantrove
