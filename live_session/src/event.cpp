#include "live_session/event.hpp"

#include "common/text.hpp"
#include "common/json_text.hpp"

#include <chrono>
#include <string_view>

namespace gantrove::live_session {
namespace {

namespace ev = webcast::event;
using Json = nlohmann::json;
using webcast::UserIdentity;

// The name shown for a gift, like, follow, share or join whose sender is unknown.
constexpr std::string_view kUnknownViewer = "TikTok viewer";
constexpr std::string_view kUnnamedGift = "Gift";
// A comment reaches the front end cut to this many characters (Unicode scalar values).
constexpr std::size_t kCommentChars = 500;
// Fan-club levels outside 1 to 50 are not real levels and show as none.
constexpr std::int32_t kMinFanClubLevel = 1;
constexpr std::int32_t kMaxFanClubLevel = 50;
// A gift of this type is sent in streaks; the streak's last message has repeat_end 1.
constexpr std::int32_t kStreakGiftType = 1;

// Counts below 2 (none, one, or nonsense) count as one.
std::int64_t count_of(std::int64_t value) { return value >= 2 ? value : 1; }

Json avatar_url(const UserIdentity* user) {
  if (!user || !user->avatar_thumb || user->avatar_thumb->url_list.empty()) return nullptr;
  return user->avatar_thumb->url_list.front();
}

// The keys every kind has but `id` and `timestamp`. `fallback` stands in for a missing user or an
// empty user name.
Json common_fields(std::string_view type, const UserIdentity* user, std::string_view fallback) {
  Json json = Json::object();
  json["type"] = type;
  json["username"] = user && !user->unique_id.empty() ? user->unique_id : std::string(fallback);
  json["nickname"] = user ? user->nickname : std::string();
  json["test"] = false;
  json["avatarUrl"] = avatar_url(user);
  return json;
}

// The first `count` characters; a shorter text whole. A malformed sequence counts as one.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < count && end < text.size(); ++n) end += text::decode_utf8_at(text, end).size;
  return std::string(text.substr(0, end));
}

Json fan_club_level(const UserIdentity* user) {
  if (!user || !user->fans_club || !user->fans_club->data) return nullptr;
  const std::int32_t level = user->fans_club->data->level;
  if (level < kMinFanClubLevel || level > kMaxFanClubLevel) return nullptr;
  return level;
}

Json comment(const webcast::WebcastChatMessage& m) {
  const UserIdentity* user = m.user.get();
  Json json = common_fields("comment", user, "");
  json["message"] = first_chars(m.comment, kCommentChars);
  json["isFollower"] = user && user->follow_info && user->follow_info->follow_status == 1;
  json["isSuperFan"] = user && user->subscribe_info && user->subscribe_info->is_subscribe;
  json["isModerator"] = user && user->user_attr && (user->user_attr->is_admin || user->user_attr->is_super_admin);
  json["fanClubLevel"] = fan_club_level(user);
  return json;
}

std::optional<Json> gift(const webcast::WebcastGiftMessage& m) {
  const webcast::GiftDetails* details = m.gift_details.get();
  if (details && details->gift_type == kStreakGiftType && m.repeat_end != 1) return std::nullopt;
  Json json = common_fields("gift", m.user.get(), kUnknownViewer);
  json["giftId"] = std::to_string(m.gift_id);
  json["giftName"] = details && !details->gift_name.empty() ? details->gift_name : std::string(kUnnamedGift);
  json["quantity"] = count_of(m.repeat_count);
  return json;
}

Json like(const webcast::WebcastLikeMessage& m) {
  Json json = common_fields("like", m.user.get(), kUnknownViewer);
  json["quantity"] = count_of(m.like_count);
  json["totalLikes"] = m.total_like_count >= 1 ? Json(m.total_like_count) : Json(nullptr);
  return json;
}

struct Fields {
  std::optional<Json> operator()(const ev::Chat& e) const { return comment(e.message); }
  std::optional<Json> operator()(const ev::Gift& e) const { return gift(e.message); }
  std::optional<Json> operator()(const ev::Like& e) const { return like(e.message); }
  std::optional<Json> operator()(const ev::Follow& e) const {
    return common_fields("follow", e.message.user.get(), kUnknownViewer);
  }
  std::optional<Json> operator()(const ev::Share& e) const {
    return common_fields("share", e.message.user.get(), kUnknownViewer);
  }
  std::optional<Json> operator()(const ev::Join& e) const {
    return common_fields("join", e.message.user.get(), kUnknownViewer);
  }
  std::optional<Json> operator()(const ev::SubscriptionNotify& e) const {
    return common_fields("subscribe", e.message.user.get(), "");
  }
  template <class Other>
  std::optional<Json> operator()(const Other&) const {
    return std::nullopt;
  }
};

}  // namespace

std::optional<Json> live_event_fields(const webcast::LiveClientEvent& event) {
  return std::visit(Fields{}, event.variant());
}

std::string live_event_json(Json fields, std::uint64_t id, std::int64_t timestamp_ms) {
  fields["id"] = id;
  fields["timestamp"] = timestamp_ms;
  return compact_json_text(fields);
}

std::int64_t unix_millis_now() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms > 0 ? ms : 0;
}

}  // namespace gantrove::live_session
