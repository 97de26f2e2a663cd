/*
 * Builds the two HTTP lookups that a live connection starts from, and reads their JSON replies.
 * fetch_room_id cleans a username and requests that user's room. It turns the HTTP status, an
 * empty or non-JSON body and the reply's statusCode into typed errors, and returns the room id and
 * user id only when the live status is 2. fetch_room_info requests a room's details by id and
 * fills a RoomInfo, parsing a nested JSON string to get the stream URLs. The helpers walk JSON
 * paths and read values as optionals, so a missing or mistyped field gives nullopt instead of
 * throwing.
 */
#include "live_client/http/api.hpp"

#include "live_client/http/get.hpp"
#include "live_client/http/ua.hpp"
#include "common/text.hpp"
#include "live_client/text.hpp"

#include <initializer_list>
#include <limits>

namespace gantrove::live::http {
namespace {

using Json = nlohmann::json;

// Follows the keys one object level at a time and returns nullptr as soon as a node is not an
// object or lacks the key. Callers can pass the result straight to as_int64 or as_string, which
// accept null. An empty path returns &root.
const Json* at(const Json& root, std::initializer_list<std::string_view> path) {
  const Json* node = &root;
  for (std::string_view key : path) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

// A JSON number without fraction or exponent that fits a signed 64-bit integer.
std::optional<std::int64_t> as_int64(const Json* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Unsigned values above INT64_MAX, such as 2^63, give nullopt instead of wrapping to a negative
  // number. Floats fail is_number_integer, so 2.0 also gives nullopt.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return v->get<std::int64_t>();
}

std::optional<std::string> as_string(const Json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Joins the pairs as key=value with '&' and does no encoding, so callers percent-encode any
// variable values before passing them.
std::string query(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += key;
    out += '=';
    out += value;
  }
  return out;
}

// Trims white space, then strips every leading '@', so " @@name " becomes "name". An input made
// only of '@' becomes an empty name.
std::string clean_name(std::string_view username) {
  std::string_view name = gantrove::text::trim_white_space(username);
  while (name.starts_with('@')) name.remove_prefix(1);
  return std::string(name);
}

// Lets callers handle a malformed body through std::expected instead of an exception. Only
// parse_error is caught.
std::expected<Json, nlohmann::json::parse_error> parse(const std::string& body) {
  try {
    return Json::parse(body);
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(e);
  }
}

}  // namespace

JsonFailure json_failure(const nlohmann::json::parse_error& e) {
  std::string_view what = e.what();
  if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != what.npos) {
    what.remove_prefix(close + 2);
  }
  JsonFailure out;
  constexpr std::string_view marker = "parse error at line ";
  if (what.starts_with(marker)) {
    std::size_t line = 0, column = 0;
    if (std::sscanf(std::string(what.substr(marker.size())).c_str(), "%zu, column %zu", &line,
                    &column) == 2) {
      out.line = line;
      out.column = column;
      if (auto colon = what.find(": "); colon != what.npos) {
        out.message = std::string(what.substr(colon + 2));
        return out;
      }
    }
  }
  // The scan can succeed on text with no ": " after it, which leaves line and column set, so they
  // are cleared here.
  out.line.reset();
  out.column.reset();
  out.message = std::string(what);
  return out;
}

// The username is used as given and only percent-encoded; fetch_room_id passes the cleaned name.
std::string room_id_url(std::string_view username, const LookupOptions& options) {
  const std::string name = text::percent_encode(username);
  const ResolvedLocale locale = resolve_locale(options.language, options.region);
  const std::string language = text::percent_encode(locale.language);
  const std::string region = text::percent_encode(locale.region);
  // The resolved language and region are joined as language-region for browser_language.
  const std::string tag = language + "-" + region;
  return options.base_urls.web_base_url + "api-live/user/room?" +
         query({{"aid", "1988"},
                {"app_name", "tiktok_web"},
                {"device_platform", "web_pc"},
                {"app_language", language},
                {"browser_language", tag},
                {"region", region},
                {"user_is_login", "false"},
                {"uniqueId", name},
                {"sourceType", "54"},
                {"staleTime", "600000"}});
}

std::string room_info_url(std::string_view room_id, const LookupOptions& options) {
  const ResolvedLocale locale = resolve_locale(options.language, options.region);
  const std::string language = text::percent_encode(locale.language);
  const std::string tag = language + "-" + text::percent_encode(locale.region);
  // The time zone is detected again on each call and sent as tz_name.
  const std::string zone = text::percent_encode(detect_timezone());
  const std::string room = text::percent_encode(room_id);
  return options.base_urls.webcast_base_url + "room/info/?" +
         query({{"aid", "1988"},
                {"app_name", "tiktok_web"},
                {"device_platform", "web_pc"},
                {"app_language", language},
                {"browser_language", tag},
                {"browser_name", "Mozilla"},
                {"browser_online", "true"},
                {"browser_platform", "Win32"},
                {"browser_version", "5.0+(Windows+NT+10.0%3B+Win64%3B+x64)"},
                {"cookie_enabled", "true"},
                {"focus_state", "true"},
                {"from_page", "user"},
                {"screen_height", "1080"},
                {"screen_width", "1920"},
                {"tz_name", zone},
                {"webcast_language", language},
                {"room_id", room}});
}

// Returns an empty string when data.user.id is absent or is not a string.
std::string user_id_from_response(const Json& reply) {
  return as_string(at(reply, {"data", "user", "id"})).value_or("");
}

// Prefers data.liveRoom.status. It falls back to data.user.status only when the first is absent or
// is not an integer.
std::optional<std::int64_t> live_status_from_response(const Json& reply) {
  if (auto status = as_int64(at(reply, {"data", "liveRoom", "status"}))) return status;
  return as_int64(at(reply, {"data", "user", "status"}));
}

// Reads data.<quality>.main.flv from the decoded stream_data document.
std::optional<std::string> stream_url_for_quality(const Json& stream_data, std::string_view quality) {
  return as_string(at(stream_data, {"data", quality, "main", "flv"}));
}

boost::asio::awaitable<std::expected<ResolvedRoom, LiveClientError>> fetch_room_id(
    std::string_view username, const LookupOptions& options) {
  const std::string name = clean_name(username);
  auto response = co_await http_get(options, room_id_url(name, options));
  if (!response) co_return std::unexpected(std::move(response.error()));
  const std::string status = std::to_string(response->status);

  // 429 and 403 are reported as Blocked before the body is looked at.
  if (response->status == 429 || response->status == 403) {
    co_return std::unexpected(error::Blocked{"http " + status});
  }
  // A body holding only white space also counts as Blocked, not as a JSON error.
  if (gantrove::text::trim_white_space(response->body).empty()) {
    co_return std::unexpected(error::Blocked{"empty response (http " + status + ")"});
  }
  auto reply = parse(response->body);
  if (!reply) {
    JsonFailure f = json_failure(reply.error());
    std::string message = f.message;
    if (f.line && f.column) {
      message += " at line " + std::to_string(*f.line) + " column " + std::to_string(*f.column);
    }
    co_return std::unexpected(error::Blocked{"non-JSON response (http " + status + "): " + message});
  }
  // statusCode is checked before any data field is read. A reply without it is rejected, even if
  // it holds a room.
  auto code = as_int64(at(*reply, {"statusCode"}));
  if (!code) co_return std::unexpected(error::InvalidResponse{"no statusCode in response"});
  if (*code == 19881007) co_return std::unexpected(error::UserNotFound{name});
  if (*code != 0) co_return std::unexpected(error::ApiError{*code});

  auto room_id = as_string(at(*reply, {"data", "user", "roomId"}));
  if (!room_id) co_return std::unexpected(error::RoomIdMissing{});
  // A user who exists can have an empty roomId or "0", which means there is no active room.
  if (room_id->empty() || *room_id == "0") {
    co_return std::unexpected(error::HostNotOnline{"no active room"});
  }
  auto live = live_status_from_response(*reply);
  if (!live) co_return std::unexpected(error::HostNotOnline{"no live status in response"});
  // Only status 2 passes. For example, status 4 gives "status=4".
  if (*live != 2) co_return std::unexpected(error::HostNotOnline{"status=" + std::to_string(*live)});
  co_return ResolvedRoom{std::move(*room_id), user_id_from_response(*reply)};
}

boost::asio::awaitable<std::expected<RoomInfo, LiveClientError>> fetch_room_info(
    std::string_view room_id, const LookupOptions& options) {
  auto response = co_await http_get(options, room_info_url(room_id, options));
  if (!response) co_return std::unexpected(std::move(response.error()));
  if (gantrove::text::trim_white_space(response->body).empty()) {
    co_return std::unexpected(error::InvalidResponse{
        "empty response from room/info (http " + std::to_string(response->status) + ")"});
  }
  auto reply = parse(response->body);
  if (!reply) co_return std::unexpected(error::Json{json_failure(reply.error())});

  // A missing status_code counts as 0 here, whereas fetch_room_id rejects a reply without
  // statusCode.
  const std::int64_t code = as_int64(at(*reply, {"status_code"})).value_or(0);
  if (code == 4003110) {
    co_return std::unexpected(
        error::AgeRestricted{"18+ room \u2014 pass session cookies to fetch_room_info()"});
  }
  if (code != 0) co_return std::unexpected(error::ApiError{code});
  const Json* data = at(*reply, {"data"});
  if (!data || !data->is_object()) {
    co_return std::unexpected(error::InvalidResponse{"missing 'data' in room info"});
  }

  // Absent counters and title default to 0 or an empty string instead of failing the call.
  RoomInfo info;
  info.title = as_string(at(*data, {"title"})).value_or("");
  info.user_count = as_int64(at(*data, {"user_count"})).value_or(0);
  info.like_count = as_int64(at(*data, {"stats", "like_count"})).value_or(0);
  info.total_user = as_int64(at(*data, {"stats", "total_user"})).value_or(0);

  // stream_data is a JSON document stored as a string, so it is parsed a second time. If it is
  // malformed, the whole call fails even though the other fields were read.
  if (auto stream = as_string(
          at(*data, {"stream_url", "live_core_sdk_data", "pull_data", "stream_data"}))) {
    auto parsed = parse(*stream);
    if (!parsed) co_return std::unexpected(error::Json{json_failure(parsed.error())});
    info.stream_hd = stream_url_for_quality(*parsed, "hd");
    // uhd fills the hd slot only when hd is absent.
    if (!info.stream_hd) info.stream_hd = stream_url_for_quality(*parsed, "uhd");
    info.stream_origin = stream_url_for_quality(*parsed, "origin");
    info.stream_sd = stream_url_for_quality(*parsed, "sd");
    info.stream_ld = stream_url_for_quality(*parsed, "ld");
    info.stream_ao = stream_url_for_quality(*parsed, "ao");
  }
  co_return info;
}

}  // namespace gantrove::live::http
