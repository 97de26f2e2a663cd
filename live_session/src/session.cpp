#include "live_session/session.hpp"

#include "live_client/http/ua.hpp"
#include "live_session/event.hpp"

#include <chrono>
#include <utility>
#include <variant>

namespace gantrove::live_session {
namespace {

namespace ev = webcast::event;

enum class Step { Next, End };

// The client task stops with the session, however the session ends: the destructor runs on an
// abort too.
struct StopClient {
  Task& client;
  ~StopClient() { client.abort(); }
};

class Session {
 public:
  Session(EventSink sink, std::shared_ptr<LiveConnectionManager> manager, std::uint64_t own)
      : sink_(std::move(sink)), manager_(std::move(manager)), own_(own) {}

  bool current() const { return manager_->generation.load() == own_; }

  void connect_failed(const live::LiveClientError& error) {
    update([&](LiveStatus& s) { set_state(s, state::kError, std::string(message::kCouldNotConnect) + error.text()); });
  }

  void stream_closed(const live::LiveClientError& error) {
    update([&](LiveStatus& s) { set_state(s, state::kError, std::string(message::kConnectionEnded) + error.text()); });
  }

  Step handle(const webcast::LiveClientEvent& event) {
    return std::visit([&](const auto& e) { return on(e, event); }, event.variant());
  }

 private:
  static void set_state(LiveStatus& s, std::string_view state, std::string message) {
    s.state = state;
    s.message = std::move(message);
  }

  // Changes the status and emits it under the status lock; skipped when the lock is poisoned or a
  // newer "live_connect" or "live_disconnect" has taken over (checked under the same lock, so a
  // session being torn down cannot write over the status that command wrote).
  template <class Change>
  void update(Change change) {
    auto status = manager_->status.lock();
    if (status.poisoned() || !current()) return;
    change(*status);
    emit_live_status(sink_, *status);
  }

  Step on(const ev::Connected& e, const webcast::LiveClientEvent&) {
    update([&](LiveStatus& s) {
      set_state(s, state::kConnected, std::string(message::kConnected));
      s.room_id = e.room_id;
    });
    return Step::Next;
  }

  Step on(const ev::Reconnecting& e, const webcast::LiveClientEvent&) {
    update([&](LiveStatus& s) {
      set_state(s, state::kReconnecting, reconnecting_message(e.delay_secs, e.attempt, e.max_attempts));
    });
    return Step::Next;
  }

  Step on(const ev::Disconnected&, const webcast::LiveClientEvent&) { return ended(); }
  Step on(const ev::LiveEnded&, const webcast::LiveClientEvent&) { return ended(); }

  Step on(const ev::RoomUserSeq& e, const webcast::LiveClientEvent&) {
    update([&](LiveStatus& s) { s.viewer_count = e.message.viewer_count; });
    return Step::Next;
  }

  template <class Other>
  Step on(const Other&, const webcast::LiveClientEvent& event) {
    forward(event);
    return Step::Next;
  }

  // The LIVE ended or the client gave up.
  Step ended() {
    update([](LiveStatus& s) {
      set_state(s, state::kDisconnected, std::string(message::kLiveEnded));
      s.room_id.clear();
      s.viewer_count = 0;
    });
    return Step::End;
  }

  // One of the seven kinds becomes one "live-event"; everything else is dropped. The id is taken
  // only once the event is certain to go out.
  void forward(const webcast::LiveClientEvent& event) {
    auto fields = live_event_fields(event);
    if (!fields) return;
    const std::uint64_t id = manager_->next_event_id.fetch_add(1);
    sink_("live-event", live_event_json(std::move(*fields), id, unix_millis_now()));
  }

  EventSink sink_;
  std::shared_ptr<LiveConnectionManager> manager_;
  std::uint64_t own_;
};

}  // namespace

live::LiveClientSettings session_settings(std::string username) {
  using std::chrono::seconds;
  const live::http::Locale locale = live::http::detect_locale();
  live::LiveClientSettings settings;
  settings.username = std::move(username);
  settings.language = locale.language;
  settings.region = locale.region;
  settings.base_urls = live::process_base_urls();
  settings.proxy_url.reset();
  settings.user_agent.reset();
  settings.extra_cookies.reset();
  settings.http_timeout = seconds(10);
  settings.heartbeat_interval = seconds(10);
  settings.stale_timeout = seconds(60);
  settings.max_reconnect_attempts = 5;
  settings.compress = true;
  settings.ws_region = 2;
  return settings;
}

boost::asio::awaitable<void> run_live_session(EventSink sink, std::shared_ptr<LiveConnectionManager> manager,
                                              std::uint64_t own_generation, std::string username) {
  Session session(std::move(sink), manager, own_generation);
  live::LiveClientSettings settings = session_settings(std::move(username));
  ConnectResult connection = co_await manager->connector()(std::move(settings));
  if (!connection) {
    session.connect_failed(connection.error());
    co_return;
  }
  // Declared after the connection, so it runs first: the client task is aborted, then the
  // receiver dropped.
  StopClient stop{connection->task};
  while (session.current()) {
    auto event = co_await live::next_event(connection->events);
    if (!event) {
      session.stream_closed(event.error());
      co_return;
    }
    if (session.handle(*event) == Step::End) co_return;
  }
}

}  // namespace gantrove::live_session
