// Fuzzes method dispatch: the first byte picks a method name (or, when 255, the next byte gives the
// length of an arbitrary name taken from the input); the rest is the payload. Every outcome must be
// an event list of one or two events; copies of the events must equal them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "webcast/events.hpp"

using namespace gantrove::webcast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto names = webcast_method_names();
  std::string_view method;
  std::size_t used = 1;
  if (data[0] == 255) {
    if (size < 2) return 0;
    const std::size_t n = data[1] < size - 2 ? data[1] : size - 2;
    method = std::string_view(reinterpret_cast<const char*>(data + 2), n);
    used = 2 + n;
  } else {
    method = names[data[0] % names.size()];
  }
  const std::span<const std::uint8_t> payload(data + used, size - used);

  const EventList events = dispatch_webcast_message(method, payload);
  if (events.empty() || events.size() > 2) std::abort();
  if (const auto* raw = std::get_if<event::Raw>(&events[0])) {
    if (events.size() != 1 || raw->method != method ||
        !std::equal(raw->payload.begin(), raw->payload.end(), payload.begin(), payload.end()))
      std::abort();
  }
  const EventList copy = events;
  if (!(copy == events)) std::abort();
  return 0;
}
