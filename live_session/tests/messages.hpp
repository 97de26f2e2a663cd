// Decoded messages for session tests, built field by field.
#pragma once

#include "webcast/events.hpp"

#include <string>

namespace gantrove::live_session::testing {

namespace ev = webcast::event;
using webcast::Box;
using webcast::UserIdentity;

// Builds a boxed identity with one avatar thumbnail whose url_list is `avatars`; the default URL
// and nickname are the "avatarUrl" and "nickname" the session tests expect in forwarded events.
inline Box<UserIdentity> user(std::string unique_id, std::string nickname = "Ann",
                              std::vector<std::string> avatars = {"https://p.example/a.jpg"}) {
  UserIdentity u;
  u.unique_id = std::move(unique_id);
  u.nickname = std::move(nickname);
  // emplace() creates avatar_thumb, so every user built here has a thumbnail, even when `avatars`
  // is empty.
  u.avatar_thumb.emplace().url_list = std::move(avatars);
  return Box<UserIdentity>(std::move(u));
}

inline ev::Chat chat(std::string comment, Box<UserIdentity> from = user("ann")) {
  ev::Chat e;
  e.message.comment = std::move(comment);
  e.message.user = std::move(from);
  return e;
}

// A gift; `gift_type` 0 means a message without gift details.
inline ev::Gift gift(std::int32_t gift_type, std::int32_t repeat_end, std::int32_t repeat_count,
                     Box<UserIdentity> from = user("ann"), std::string name = "Rose") {
  ev::Gift e;
  // A fixed id, which forwarded gifts show as the string "giftId":"5655".
  e.message.gift_id = 5655;
  // A message with repeat_end 0 is a running streak message; 1 ends the streak and carries the
  // final repeat_count as its quantity.
  e.message.repeat_end = repeat_end;
  e.message.repeat_count = repeat_count;
  e.message.user = std::move(from);
  // Leaving gift_details empty lets a test send a gift message that has no type or name at all.
  if (gift_type != 0) {
    auto& details = e.message.gift_details.emplace();
    details.gift_type = gift_type;
    details.gift_name = std::move(name);
  }
  return e;
}

inline ev::Like like(std::int32_t count, std::int64_t total, Box<UserIdentity> from = user("ann")) {
  ev::Like e;
  e.message.like_count = count;
  e.message.total_like_count = total;
  e.message.user = std::move(from);
  return e;
}

inline ev::RoomUserSeq viewers(std::int64_t count) {
  ev::RoomUserSeq e;
  e.message.viewer_count = count;
  return e;
}

inline ev::LiveEnded live_ended() {
  ev::LiveEnded e;
  e.message.action = 3;
  return e;
}

}  // namespace gantrove::live_session::testing
