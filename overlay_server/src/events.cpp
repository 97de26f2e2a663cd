// The event stream of "/events": registration, the stream's head and first message, framing.
#include "internal.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace gantrove::overlay::detail {
namespace {

constexpr std::string_view kStreamHead =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream\r\n"
    "Cache-Control: no-cache\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Connection: keep-alive\r\n"
    "\r\n"
    ": ready\n\n";
static_assert(kStreamHead.size() == 143);

// A stream waits for its next message without end; between messages it looks every so often
// whether the page has closed its connection, so the thread and socket of a page that has gone
// are released even while nothing is published.
constexpr auto kLivenessCheck = std::chrono::seconds(2);

}  // namespace

StreamQuery parse_stream_query(std::string_view query) {
  StreamQuery out;
  bool screen_seen = false, overlay_seen = false;
  std::size_t start = 0;
  for (;;) {
    std::size_t amp = query.find('&', start);
    std::string_view part = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!screen_seen && part.starts_with("screen=")) {
      if (auto n = text::parse_u8(part.substr(7))) {
        screen_seen = true;
        if (*n >= 1 && *n <= 10) {
          out.has_screen = true;
          out.screen = *n;
        }
      }
    }
    if (!overlay_seen && part.starts_with("overlay=")) {
      overlay_seen = true;
      std::string_view candidate = part.substr(8);
      if (valid_local_id(candidate)) out.overlay_id = std::string(candidate);
    }
    if (part == "preview=1") out.preview = true;
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

namespace {

// Removes the registry entry that feeds `receiver`, so a stream that has ended leaves nothing
// behind even when no broadcast or probe comes by. An unusable registry is left as it is.
void unregister(const OverlayServerHandle& state, const SyncReceiver<OverlayMessage>& receiver) {
  auto clients = state->clients.lock();
  if (clients.poisoned()) return;
  auto it = std::ranges::find_if(*clients, [&](const OverlayClient& c) { return c.sender.feeds(receiver); });
  if (it != clients->end()) clients->erase(it);
}

// Writes the stream's head, then every queued text as one event, until a write fails, the page
// is gone or nothing can be queued any more.
void stream_messages(int fd, SyncReceiver<OverlayMessage>& receiver) {
  if (!send_all(fd, kStreamHead)) return;
  static constexpr char kPrefix[] = "data: ";
  static constexpr char kSuffix[] = "\n\n";
  for (;;) {
    OverlayMessage message;
    switch (receiver.receive_for(message, kLivenessCheck)) {
      case Received::Closed: return;
      case Received::Timeout:
        if (peer_gone(fd)) return;
        continue;
      case Received::Item: break;
    }
    iovec parts[3] = {{const_cast<char*>(kPrefix), 6},
                      {const_cast<char*>(message->data()), message->size()},
                      {const_cast<char*>(kSuffix), 2}};
    if (!send_all(fd, parts, 3)) return;
  }
}

}  // namespace

void serve_events(Fd fd, const std::string& query, const OverlayServerHandle& state, Slots& streams) {
  SlotHold stream(streams);
  if (!stream)
    return write_http_response(std::move(fd), "503 Service Unavailable", "text/plain", "Too many event streams");
  auto [sender, receiver] = make_sync_channel<OverlayMessage>(kClientQueueSlots);
  bool enabled = state->sound_output_enabled.load();
  sender.try_send(std::make_shared<const std::string>(
      enabled ? R"({"enabled":true,"type":"soundOutputEnabled"})" : R"({"enabled":false,"type":"soundOutputEnabled"})"));

  StreamQuery parsed = parse_stream_query(query);
  {
    auto clients = state->clients.lock();
    // With the registry unusable the page still gets its head and first message, nothing more.
    if (!clients.poisoned()) {
      clients->push_back(OverlayClient{std::move(sender), std::move(parsed.overlay_id),
                                       parsed.has_screen, parsed.screen, parsed.preview});
    }
  }
  { auto dropped = std::move(sender); }  // the registry holds the only sending end

  stream_messages(fd.get(), receiver);
  unregister(state, receiver);
}

}  // namespace gantrove::overlay::detail
