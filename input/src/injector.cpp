/*
 * Formats injection errors for logs and makes the X11 injector, on the environment's display, the
 * platform default.
 */
#include "input/injector.hpp"

#include <cstdio>

namespace gantrove::input {

namespace {
const char* kind_name(InjectError::Kind kind) {
  switch (kind) {
    case InjectError::Kind::Mapping: return "Mapping";
    case InjectError::Kind::Unmapping: return "Unmapping";
    case InjectError::Kind::NoEmptyKeycodes: return "NoEmptyKeycodes";
    case InjectError::Kind::Simulate: return "Simulate";
    case InjectError::Kind::InvalidInput: return "InvalidInput";
  }
  // Reached only for a value outside the enumerators, which is then named as a simulation failure.
  return "Simulate";
}

// Double-quoted, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}
}  // namespace

std::string InjectError::debug() const {
  std::string out = kind_name(kind);
  // NoEmptyKeycodes carries no detail, so it prints as its bare name.
  if (kind != Kind::NoEmptyKeycodes) out += "(" + quoted(detail) + ")";
  return out;
}

std::unique_ptr<KeyInjector> make_key_injector() { return make_x11_injector(nullptr); }

}  // namespace gantrove::input
