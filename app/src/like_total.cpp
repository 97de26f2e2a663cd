#include "app/like_total.hpp"

#include "live_session/username.hpp"
#include "live_client/http/api.hpp"
#include "common/json_text.hpp"

#include <algorithm>
#include <chrono>

namespace gantrove::app {

boost::asio::awaitable<void> live_like_total(gantrove::desktop::Invocation inv) {
  auto given = desktop::take_argument<std::string>(inv, "username");
  if (!given) {
    inv.responder->reject(given.error());
    co_return;
  }
  auto username = live_session::clean_live_username(*given);
  if (!username) {
    inv.responder->reject(username.error());
    co_return;
  }

  live::LookupOptions options;
  options.base_urls = live::process_base_urls();
  options.timeout = std::chrono::seconds(10);

  auto room = co_await live::http::fetch_room_id(*username, options);
  if (!room) {
    inv.responder->reject("Could not fetch the TikTok LIVE room: " + room.error().text());
    co_return;
  }
  auto info = co_await live::http::fetch_room_info(room->room_id, options);
  if (!info) {
    inv.responder->reject("Could not fetch TikTok LIVE likes: " + info.error().text());
    co_return;
  }
  const std::int64_t likes = std::max<std::int64_t>(info->like_count, 0);
  // "roomId" before "likes", as the front end's record has them.
  nlohmann::ordered_json answer;
  answer["roomId"] = room->room_id;
  answer["likes"] = likes;
  inv.responder->resolve_json_text(compact_json_text(answer));
}

}  // namespace gantrove::app
