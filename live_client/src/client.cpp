/*
 * Runs one live connection. connect resolves the room over HTTP, queues a Connected event and
 * spawns run_client_task, which repeats connection cycles. Each cycle fetches a ttwid cookie when
 * none is kept, builds the push URL and handshake parameters, and runs the WebSocket until it
 * ends. reconnect_policy then picks the delay and next attempt count, and decides whether to keep
 * the cookie and whether to give up. All events flow through one bounded channel whose sending end
 * the task owns, so the receiver sees the channel close when the task ends.
 */
#include "live_client/client.hpp"

#include "live_client/http/api.hpp"
#include "live_client/http/ttwid.hpp"
#include "live_client/http/ua.hpp"
#include "live_client/text.hpp"
#include "live_client/websocket/connection.hpp"
#include "random.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>

namespace gantrove::live {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kPushPath = "/webcast/im/ws_proxy/ws_reuse_supplement/";
// A cycle that lasted at least this many policy seconds counts as a healthy connection and resets
// the backoff.
constexpr std::uint64_t kLongCycleSecs = 30;

// An explicit ws_base_url wins, with trailing slashes removed so that kPushPath's leading slash is
// not doubled. Otherwise ws_region 0 and 1 pick their hosts, and any other value picks the global
// host.
std::string push_base(const LiveClientSettings& settings) {
  if (settings.base_urls.ws_base_url) {
    std::string_view base = *settings.base_urls.ws_base_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base);
  }
  switch (settings.ws_region) {
    case 0: return "wss://" + std::string(kPushHostEu);
    case 1: return "wss://" + std::string(kPushHostUs);
    default: return "wss://" + std::string(kPushHostGlobal);
  }
}

struct CycleResult {
  CycleEnd end;
  std::uint64_t seconds;  // in the policy's seconds
};

// The user agent chosen here is stored in the session with the cookie, so the cookie fetch and
// every later handshake use the same agent.
http::TtwidFetch ttwid_fetch(const LiveClientSettings& settings) {
  http::TtwidFetch fetch;
  fetch.timeout = settings.http_timeout;
  fetch.url = settings.base_urls.web_base_url;
  fetch.user_agent = settings.user_agent ? *settings.user_agent : http::random_user_agent();
  fetch.proxy = settings.proxy_url;
  return fetch;
}

// One cycle: the cookie (kept or fetched), then one connection attempt until it ends.
asio::awaitable<CycleResult> run_cycle(const LiveClientSettings& settings, const std::string& room_id,
                                       const std::string& timezone, std::optional<http::TtwidSession>& session,
                                       const EventSender& events, bool announce, std::chrono::milliseconds second) {
  // A cookie is fetched only when no session is kept. A failed fetch ends the cycle with 0
  // seconds, which never counts as long.
  if (!session) {
    http::TtwidFetch fetch = ttwid_fetch(settings);
    auto ttwid = co_await http::fetch_ttwid(fetch);
    if (!ttwid) co_return CycleResult{CycleEnd::CookieFailed, 0};
    session = http::TtwidSession{std::move(*ttwid), std::move(fetch.user_agent)};
  }
  // Timing starts after the cookie fetch, so that fetch does not count toward the cycle's length.
  const auto start = Clock::now();
  // A new random last_rtt is drawn for each cycle.
  const std::string last_rtt = format_last_rtt(thread_generator()());

  websocket::WsConnectParams params;
  params.proxy_url = settings.proxy_url;
  params.url = push_url(settings, room_id, timezone, last_rtt);
  params.cookie = cookie_value(settings, session->ttwid);
  params.user_agent = session->user_agent;
  params.room_id = room_id;
  params.accept_language = accept_language(settings);
  params.heartbeat_interval = settings.heartbeat_interval;
  params.stale_timeout = settings.stale_timeout;
  params.step_timeout = detail::test_step_timeout().value_or(websocket::kStepTimeout);
  // announce is false on the first cycle, because connect has already queued Connected.
  params.announce_connected = announce;
  auto result = co_await websocket::connect_websocket(std::move(params), events);

  // The elapsed time is divided by the policy second (1 s, or a test override) and truncated, so
  // 29.9 s counts as 29 and is not long.
  const auto seconds = static_cast<std::uint64_t>((Clock::now() - start) / second);
  if (result) co_return CycleResult{CycleEnd::Ended, seconds};
  // Among errors, only DeviceBlocked gets its own end, which the policy gives a fixed delay.
  const bool blocked = result.error().kind() == ErrorKind::DeviceBlocked;
  co_return CycleResult{blocked ? CycleEnd::DeviceBlocked : CycleEnd::Failed, seconds};
}

// What `connect` moves into the client task.
struct TaskStart {
  LiveClientSettings settings;
  std::string room_id;
  EventSender events;
};

}  // namespace

// When an Ended or Failed cycle lasted 30 or more seconds, the result is a 2-second delay, attempt
// reset to 1, the cookie kept, and giving up only if max_attempts is 0. Otherwise next is attempt
// + 1, saturating at UINT32_MAX. DeviceBlocked waits 2 seconds; other ends wait 2^next, capped at
// 30 from next 5 on, so attempts 0 to 4 wait 2, 4, 8, 16 and 30. The give-up test uses the attempt
// before the increment, so with a maximum of 3, attempt 3 gives up.
ReconnectDecision reconnect_policy(CycleEnd end, std::uint64_t cycle_secs, std::uint32_t attempt,
                                   std::uint32_t max_attempts) {
  const bool may_be_long = end == CycleEnd::Ended || end == CycleEnd::Failed;
  if (may_be_long && cycle_secs >= kLongCycleSecs) return {max_attempts == 0, 2, 1, true};
  const std::uint32_t next = attempt == UINT32_MAX ? attempt : attempt + 1;
  const std::uint64_t delay = end == CycleEnd::DeviceBlocked ? 2 : next >= 5 ? 30 : std::uint64_t{1} << next;
  return {attempt >= max_attempts, delay, next, end == CycleEnd::Ended};
}

std::string push_url(const LiveClientSettings& s, std::string_view room_id, std::string_view timezone,
                     std::string_view last_rtt) {
  // Language and region come straight from the settings, not through resolve_locale as in the HTTP
  // lookups.
  const std::string language_region = s.language + "-" + s.region;
  const std::string heartbeat_ms = std::to_string(s.heartbeat_interval.count());
  // With compression off, compress is still sent, with an empty value.
  const std::pair<std::string_view, std::string_view> query[] = {
      {"version_code", "180800"},
      {"device_platform", "web"},
      {"cookie_enabled", "true"},
      {"screen_width", "1920"},
      {"screen_height", "1080"},
      {"browser_language", language_region},
      {"browser_platform", "Linux x86_64"},
      {"browser_name", "Mozilla"},
      {"browser_version", "5.0 (X11)"},
      {"browser_online", "true"},
      {"tz_name", timezone},
      {"app_name", "tiktok_web"},
      {"sup_ws_ds_opt", "1"},
      {"update_version_code", "2.0.0"},
      {"compress", s.compress ? "gzip" : ""},
      {"webcast_language", s.language},
      {"ws_direct", "1"},
      {"aid", "1988"},
      {"live_id", "12"},
      {"app_language", s.language},
      {"client_enter", "1"},
      {"room_id", room_id},
      {"identity", "audience"},
      {"history_comment_count", "6"},
      {"last_rtt", last_rtt},
      {"heartbeat_duration", heartbeat_ms},
      {"resp_content_type", "protobuf"},
      {"did_rule", "3"},
  };
  // The '?' check leaves the first pair without '&'. Both keys and values are percent-encoded,
  // including fixed values with spaces such as "Linux x86_64".
  std::string url = push_base(s) + std::string(kPushPath) + "?";
  for (const auto& [key, value] : query) {
    if (url.back() != '?') url += '&';
    url += text::percent_encode(key) + "=" + text::percent_encode(value);
  }
  return url;
}

std::string format_last_rtt(std::uint64_t random_bits) {
  // The top 53 bits scaled by 2^-53 give u in [0, 1), so the text runs from "100.000" up to about
  // "200.000". Bits 0 give "100.000", and 2^63 gives u = 0.5 and "150.000".
  const double u = static_cast<double>(random_bits >> 11) * 0x1.0p-53;
  char out[32];
  std::snprintf(out, sizeof out, "%.3f", 100.0 + 100.0 * u);
  return out;
}

std::string cookie_value(const LiveClientSettings& settings, std::string_view ttwid) {
  std::string cookie = "ttwid=" + std::string(ttwid);
  // Extra cookies are appended after ttwid, joined by "; ", without any checking;
  // handshake_headers later rejects control bytes.
  if (settings.extra_cookies) cookie += "; " + *settings.extra_cookies;
  return cookie;
}

std::string accept_language(const LiveClientSettings& s) {
  // For example, language "en" and region "US" give "en-US,en;q=0.9".
  return s.language + "-" + s.region + "," + s.language + ";q=0.9";
}

asio::awaitable<void> run_client_task(LiveClientSettings settings, std::string room_id, EventSender events) {
  const std::string timezone = http::detect_timezone();
  const std::chrono::milliseconds second = detail::test_reconnect_second().value_or(std::chrono::seconds(1));
  std::uint32_t attempt = 0;
  std::optional<http::TtwidSession> session;
  // reconnect is false only for the first cycle, so later cycles do not announce Connected again.
  for (bool reconnect = false;; reconnect = true) {
    const CycleResult cycle = co_await run_cycle(settings, room_id, timezone, session, events, reconnect, second);
    const ReconnectDecision next = reconnect_policy(cycle.end, cycle.seconds, attempt, settings.max_reconnect_attempts);
    attempt = next.attempt;
    // The cookie is dropped unless the policy keeps it, which makes the next cycle fetch a fresh
    // one.
    if (!next.keep_session) session.reset();
    if (next.give_up) {
      LiveClientEvent last = webcast::event::Disconnected{};
      // Whether Disconnected was delivered is ignored, because the task ends either way.
      co_await send_client_event(events, std::move(last));
      co_return;
    }
    LiveClientEvent notice = webcast::event::Reconnecting{next.delay_secs, next.attempt, settings.max_reconnect_attempts};
    auto delivered = co_await send_client_event(events, std::move(notice));
    // If the receiver is gone, the task stops instead of waiting out the delay.
    if (!delivered) co_return;
    // The delay is multiplied by the policy second, so a test override shortens every wait.
    asio::steady_timer pause(co_await asio::this_coro::executor, next.delay_secs * second);
    co_await pause.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<std::expected<LiveConnection, LiveClientError>> connect(LiveClientSettings settings,
                                                                       Runtime& runtime) {
  LookupOptions options;
  options.user_agent = settings.user_agent;
  options.proxy_url = settings.proxy_url;
  options.language = settings.language;
  options.region = settings.region;
  options.base_urls = settings.base_urls;
  options.timeout = settings.http_timeout;
  auto room = co_await http::fetch_room_id(settings.username, options);
  // A failed room lookup returns before any channel or task exists.
  if (!room) co_return std::unexpected(std::move(room.error()));

  auto [events, receiver] = make_event_channel();
  LiveClientEvent connected = webcast::event::Connected{room->room_id};
  // Connected is queued before the task is spawned, so it is always the first event the receiver
  // reads.
  auto queued = co_await send_client_event(events, std::move(connected));
  if (!queued) co_return std::unexpected(error::ConnectionClosed{});
  // The task's own frame owns the sending end, so the channel closes the moment the task ends.
  auto start = std::make_shared<TaskStart>(TaskStart{std::move(settings), std::move(room->room_id), std::move(events)});
  // The shared TaskStart keeps the lambda copyable while its parts are moved out; after the first
  // start, its fields are in a moved-from state.
  Task task = spawn(runtime, [start](std::shared_ptr<Task::State>) {
    return run_client_task(std::move(start->settings), std::move(start->room_id), std::move(start->events));
  });
  co_return LiveConnection{std::move(receiver), std::move(task)};
}

std::pair<EventSender, EventReceiver> make_event_channel() {
  return make_async_channel<LiveClientEvent>(kEventChannelCapacity);
}

asio::awaitable<std::expected<void, LiveClientError>> send_client_event(const EventSender& sender,
                                                                       LiveClientEvent event) {
  const bool queued = co_await sender.send(std::move(event));
  // A send the channel does not accept becomes ConnectionClosed.
  if (!queued) co_return std::unexpected(error::ConnectionClosed{});
  co_return std::expected<void, LiveClientError>{};
}

asio::awaitable<std::expected<LiveClientEvent, LiveClientError>> next_event(EventReceiver& receiver) {
  auto event = co_await receiver.receive();
  // An empty receive, meaning the channel is closed and drained, becomes ConnectionClosed.
  if (!event) co_return std::unexpected(error::ConnectionClosed{});
  co_return std::move(*event);
}

}  // namespace gantrove::live
