// The local overlay server: a small blocking HTTP/1.1 server on 127.0.0.1 that serves the OBS
// pages, their event streams, the media store and the test tone.
#pragma once

#include "overlay_server/state.hpp"

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::overlay {

inline constexpr std::uint16_t kOverlayServerPort = 47831;

// How long a client may take to send its request, in all, not only per read (each read also
// waits at most 5 s). Every connection holds a thread and a descriptor until its request is in,
// so a client that sends a byte now and then must not keep them for hours.
struct ClientPace {
  // The request line and headers must have arrived this long after the connection was taken.
  std::chrono::milliseconds head_deadline{10'000};
  // An upload body must then come at an average of at least `upload_bytes_per_second`, counted
  // from the start of the body with `upload_grace` allowed on top. The application uploads from
  // its own window over loopback at hundreds of MB/s; at 64 KiB/s a 25 MiB sound would be cut
  // only if it took longer than 10 s + 400 s, while a client that drips is cut after about 10 s.
  std::chrono::milliseconds upload_grace{10'000};
  std::uint64_t upload_bytes_per_second = 64 * 1024;
};

// How many connections the server holds at once, and how many of those may be event streams.
// Every connection holds a thread and a descriptor (an upload or download a second one, its file)
// for as long as its client stays, and a stream as long as its page: any local process could
// otherwise take all the threads and descriptors the application has, and then a window, a name
// look-up or a request of the application fails. A connection past the first bound is closed as
// soon as it is taken; a stream asked for past the second is answered "503 Service Unavailable",
// and the connections between the two bounds still serve pages and media.
struct ConnectionBounds {
  std::size_t connections = 0;
  std::size_t streams = 0;
  bool operator==(const ConnectionBounds&) const = default;
};

// What the process may still open: descriptors under its soft limit, and tasks (threads and
// processes) under the user's process limit and its control group's task limit, each less what
// is open or running already. Nullopt for tasks when neither limit is set.
struct ProcessRoom {
  std::uint64_t descriptors = 0;
  std::optional<std::uint64_t> tasks;
  bool operator==(const ProcessRoom&) const = default;
};

// The room of this process now.
ProcessRoom process_room();

// The server's bounds in `room`: half of each room (at least 256 descriptors and 128 tasks) stays
// for the rest of the application; every connection counts two descriptors and one task, and an
// eighth of the connections (at least 8) is kept from streams for plain requests. However small
// the room, 16 connections, 8 of them streams.
ConnectionBounds connection_bounds(const ProcessRoom& room);

struct OverlayServerOptions {
  std::uint16_t port = kOverlayServerPort;  // 0 picks a free port (tests, benchmarks)
  // The origins whose pages may upload media, compared exactly; a request without an Origin
  // (or with an empty one) may upload as well.
  std::vector<std::string> upload_origins;
  ClientPace pace;
  // Nullopt: `connection_bounds(process_room())` when the server starts.
  std::optional<ConnectionBounds> bounds;
};

// Binds 127.0.0.1:47831, records the port in `state` and starts the accept thread. Never fails
// towards the caller: a failure is written to standard error and the port record stays empty.
void start_overlay_server(OverlayServerHandle state, std::span<const std::string_view> upload_origins);

// The same with every setting given; for tests and benchmarks.
void start_overlay_server_on(OverlayServerHandle state, OverlayServerOptions options);

// Raises the process's soft limit of open descriptors to its hard limit, since every connection
// of the server holds one and the usual soft limit of 1,024 is soon reached by many pages or a
// hostile local client. Returns the soft limit now in force.
std::expected<std::uint64_t, std::string> raise_open_file_limit();

}  // namespace gantrove::overlay
