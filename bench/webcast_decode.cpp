// Decode throughput of the webcast decoder against libprotobuf's generated C++ parser (and, when
// bench/webcast-js is installed, protobufjs in Node) on one realistic corpus, in the same run.
// The figures that matter are the ratios; nothing here passes or fails.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "webcast.pb.h"
#include "webcast/events.hpp"

namespace pb = ::webcast;
namespace gw = gantrove::webcast;

namespace {

// kKinds is the number of message kinds (6). It sizes kMethod and the per-kind counts in main.
enum Kind : std::uint8_t { kChat, kGift, kLike, kMember, kSocial, kRoomUserSeq, kKinds };
// These are the method names, in Kind order. common() writes them into each message, and
// ours_dispatch passes them to the dispatcher.
constexpr std::array<const char*, kKinds> kMethod = {
    "WebcastChatMessage",   "WebcastGiftMessage",        "WebcastLikeMessage",
    "WebcastMemberMessage", "WebcastSocialMessage",      "WebcastRoomUserSeqMessage"};

// kind decides which type each decoder parses the bytes as. The bytes come from libprotobuf
// serialization.
struct Item {
  Kind kind;
  std::string bytes;
};

// Maker builds randomized messages with the generated protobuf types. Every value comes from one
// seeded generator, so a given seed yields the same corpus with the same standard library.
class Maker {
 public:
  explicit Maker(unsigned seed) : rng_(seed) {}

  // Both bounds are included: n(0, 2) returns 0, 1 or 2.
  std::uint64_t n(std::uint64_t lo, std::uint64_t hi) { return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng_); }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& a) { return a[n(0, N - 1)]; }
  // The result is len lowercase hex digits, each chosen at random.
  std::string hex(int len) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < len; ++i) s += digits[n(0, 15)];
    return s;
  }

  // The three URLs share one object id but have separate random query values. This is what gives
  // user records their realistic size.
  void image(pb::Image* img, const char* size) {
    const std::string id = hex(32);
    for (const char* host : {"p16-sign-va.tiktokcdn.com", "p19-sign.tiktokcdn-us.com", "p77-sign-va.tiktokcdn.com"})
      img->add_url_list(std::string("https://") + host + "/tos-maliva-avt-0068/" + id + "~tplv-tiktokx-cropcenter:" +
                        size + ".webp?dr=14579&refresh_token=" + hex(8) + "&x-expires=1766016000&x-signature=" +
                        hex(28) + "%3D&t=4d5b0474&ps=13740610&shp=a5d48078&shcp=fdd36af4&idc=maliva");
    img->set_uri("tos-maliva-avt-0068/" + id);
    img->set_height(100);
    img->set_width(100);
    img->set_avg_color("#" + hex(6));
  }

  void user(pb::UserIdentity* u) {
    static const std::array<std::string, 8> nicks = {"Lena ✨", "MaxPlays", "ゆい🌸", "Carlos G.", "Zoë",
                                                     "dj_nightowl", "Ahmed 🦁", "Mia & Leo"};
    // The id is drawn from a wide range, so it serializes as a large varint, and id_str repeats it
    // as decimal text.
    u->set_user_id(static_cast<std::int64_t>(n(6800000000000000000ull, 7300000000000000000ull)));
    u->set_nickname(pick(nicks));
    u->set_unique_id("user" + std::to_string(n(1000, 99999999)));
    u->set_sec_uid("MS4wLjABAAAA" + hex(52));
    u->set_id_str(std::to_string(u->user_id()));
    image(u->mutable_avatar_thumb(), "100:100");
    image(u->mutable_avatar_medium(), "720:720");
    image(u->mutable_avatar_large(), "1080:1080");
    auto* follow = u->mutable_follow_info();
    follow->set_following_count(static_cast<std::int64_t>(n(0, 5000)));
    follow->set_follower_count(static_cast<std::int64_t>(n(0, 2000000)));
    follow->set_follow_status(static_cast<std::int64_t>(n(0, 2)));
    u->mutable_user_attr()->set_is_admin(n(0, 20) == 0);
    u->mutable_subscribe_info()->set_is_subscribe(n(0, 10) == 0);
    u->set_create_time(static_cast<std::int64_t>(n(1500000000, 1760000000)));
    u->set_verified(n(0, 50) == 0);
    // The fans-club block appears for one user in three, since n(0, 2) == 0. Admin, subscriber and
    // verified flags use 1-in-21, 1-in-11 and 1-in-51 chances.
    if (n(0, 2) == 0) {
      auto* data = u->mutable_fans_club()->mutable_data();
      data->set_club_name("Owls");
      data->set_level(static_cast<std::int32_t>(n(1, 30)));
      data->set_user_fans_club_status(1);
      data->set_anchor_id(7123456789012345678);
      // operator[] on the map field creates the "4" entry that the image then fills.
      image(&(*data->mutable_badge()->mutable_icons())["4"], "48:48");
    }
    // Each user has one to three badges: the first is a combine badge and the rest are image
    // badges.
    for (int i = 0, badges = static_cast<int>(n(1, 3)); i < badges; ++i) {
      auto* badge = u->add_badge_list();
      badge->set_display_type(1);
      badge->set_badge_scene(static_cast<std::int32_t>(n(1, 8)));
      badge->set_display(true);
      auto* log = badge->mutable_log_extra();
      log->set_privilege_id(std::to_string(n(7000000000000000000ull, 7300000000000000000ull)));
      log->set_level(std::to_string(n(1, 50)));
      if (i == 0) {
        auto* combine = badge->mutable_combine_badge();
        combine->set_badge_display_type(4);
        image(combine->mutable_icon(), "48:48");
        combine->set_str_value(std::to_string(n(1, 50)));
        combine->mutable_background()->set_background_color_code("#" + hex(8));
        combine->mutable_font_style()->set_font_color("#FFFFFF");
      } else {
        image(badge->mutable_image_badge()->mutable_image(), "48:48");
      }
    }
    auto* grade = u->mutable_pay_grade();
    grade->set_level(static_cast<std::int64_t>(n(0, 40)));
    grade->set_name("Level " + std::to_string(grade->level()));
  }

  // with_text adds a display text holding one user piece, so gift, member and social messages
  // carry a second full user record.
  void common(pb::CommonMessageData* c, Kind kind, bool with_text) {
    c->set_method(kMethod[kind]);
    c->set_msg_id(static_cast<std::int64_t>(n(7400000000000000000ull, 7450000000000000000ull)));
    c->set_room_id(7449123456789012345);
    c->set_create_time(static_cast<std::int64_t>(n(1765000000000ull, 1766000000000ull)));
    c->set_is_show_msg(true);
    c->set_log_id("2025121319" + hex(22));
    // The client send time is set 40 below the create time drawn just above.
    c->set_client_send_time(c->create_time() - 40);
    if (with_text) {
      auto* text = c->mutable_display_text();
      text->set_key("pm_mt_msg_viewer");
      text->set_default_pattern("{0:user} joined");
      auto* piece = text->add_pieces();
      piece->set_type(11);
      user(piece->mutable_user_value()->mutable_user());
    }
  }

  void public_area(pb::PublicAreaMessageCommon* p) {
    p->set_scroll_gap_count(static_cast<std::int64_t>(n(0, 5)));
    p->set_anchor_scroll_gap_count(1);
    auto* info = p->mutable_user_interaction_info();
    info->set_like_cnt(static_cast<std::int64_t>(n(0, 500)));
    info->set_comment_cnt(static_cast<std::int64_t>(n(0, 50)));
  }

  // Each case fills one message type and serializes it into out. The default case builds the
  // viewer-count message for kRoomUserSeq.
  Item make(Kind kind) {
    static const std::array<std::string, 6> comments = {
        "hello from Berlin!! 👋", "what game is this?", "lol 😂😂😂", "¿de dónde eres?",
        "you are the best streamer, been watching since 2021, keep it up ❤️", "gg"};
    std::string out;
    switch (kind) {
      case kChat: {
        pb::WebcastChatMessage m;
        common(m.mutable_common(), kind, false);
        user(m.mutable_user());
        m.set_comment(pick(comments));
        m.set_content_language("en");
        m.mutable_user_identity()->set_is_follower_of_anchor(true);
        m.add_comment_tag(5);
        public_area(m.mutable_public_area_message_common());
        m.set_screen_time(static_cast<std::int64_t>(n(0, 100000)));
        m.set_signature(hex(32));
        m.set_signature_version("v2");
        m.SerializeToString(&out);
        break;
      }
      case kGift: {
        pb::WebcastGiftMessage m;
        common(m.mutable_common(), kind, true);
        m.set_gift_id(5655);
        // combo_count is set equal to repeat_count, both drawn from 1 to 30.
        m.set_repeat_count(static_cast<std::int32_t>(n(1, 30)));
        m.set_combo_count(m.repeat_count());
        m.set_repeat_end(static_cast<std::int32_t>(n(0, 1)));
        m.set_group_id(static_cast<std::int64_t>(n(1700000000000ull, 1800000000000ull)));
        user(m.mutable_user());
        auto* details = m.mutable_gift_details();
        image(details->mutable_gift_image(), "100:100");
        details->set_describe("sent Rose");
        details->set_id(5655);
        details->set_combo(true);
        details->set_gift_type(1);
        details->set_diamond_count(1);
        details->set_gift_name("Rose");
        image(details->mutable_icon(), "100:100");
        m.set_log_id(hex(32));
        m.set_order_id(std::to_string(n(1, 1ull << 60)));
        m.mutable_user_identity()->set_is_gift_giver_of_anchor(true);
        public_area(m.mutable_public_area_message_common());
        m.SerializeToString(&out);
        break;
      }
      case kLike: {
        pb::WebcastLikeMessage m;
        common(m.mutable_common(), kind, false);
        m.set_like_count(static_cast<std::int32_t>(n(1, 15)));
        m.set_total_like_count(static_cast<std::int64_t>(n(1000, 900000)));
        user(m.mutable_user());
        m.set_room_message_heat_level(3);
        m.SerializeToString(&out);
        break;
      }
      case kMember: {
        pb::WebcastMemberMessage m;
        common(m.mutable_common(), kind, true);
        user(m.mutable_user());
        m.set_member_count(static_cast<std::int32_t>(n(10, 5000)));
        m.set_action(1);
        m.set_user_id(m.user().user_id());
        m.set_client_enter_source("homepage_hot-live_cell");
        public_area(m.mutable_public_area_message_common());
        m.SerializeToString(&out);
        break;
      }
      case kSocial: {
        pb::WebcastSocialMessage m;
        common(m.mutable_common(), kind, true);
        user(m.mutable_user());
        m.set_action(static_cast<std::int64_t>(n(1, 3)));
        m.set_share_type(1);
        m.set_share_target(std::to_string(n(1, 1ull << 60)));
        m.set_follow_count(static_cast<std::int64_t>(n(0, 200000)));
        m.SerializeToString(&out);
        break;
      }
      default: {
        pb::WebcastRoomUserSeqMessage m;
        common(m.mutable_common(), kind, false);
        // Three ranked entries, each with a full user record, plus the common block. This makes
        // these the largest messages in the corpus.
        for (int i = 0; i < 3; ++i) {
          auto* c = m.add_ranks_list();
          c->set_score(static_cast<std::int64_t>(n(1, 100000)));
          c->set_rank(i + 1);
          user(c->mutable_user());
        }
        m.set_viewer_count(static_cast<std::int64_t>(n(10, 20000)));
        // The total is three times the viewer count, and popularity equals the viewer count.
        m.set_total_user(m.viewer_count() * 3);
        m.set_popularity(m.viewer_count());
        m.SerializeToString(&out);
        break;
      }
    }
    return Item{kind, std::move(out)};
  }

 private:
  std::mt19937_64 rng_;
};

std::vector<Item> corpus() {
  // The fixed seed keeps the corpus identical from run to run, so results from different runs
  // compare the same bytes.
  Maker maker(20251213);
  // A busy room: mostly comments and likes, some joins and gifts, few follows, regular viewer counts.
  const std::array<Kind, 20> mix = {kChat,   kChat,   kChat,   kChat,   kChat,   kChat,   kChat, kLike,
                                    kLike,   kLike,   kLike,   kMember, kMember, kMember, kGift, kGift,
                                    kSocial, kRoomUserSeq, kRoomUserSeq, kChat};
  std::vector<Item> items;
  // Kinds are drawn uniformly from the 20 slots: chat 8, like 4, member 3, gift 2, viewer count 2,
  // social 1. Chat therefore makes up about 40% of the 4000 messages.
  for (int i = 0; i < 4000; ++i) items.push_back(maker.make(mix[maker.n(0, mix.size() - 1)]));
  return items;
}

std::span<const std::uint8_t> bytes_of(const Item& item) {
  // This is a view over the string's bytes; nothing is copied, so the item must outlive the span.
  return {reinterpret_cast<const std::uint8_t*>(item.bytes.data()), item.bytes.size()};
}

template <class T>
bool ours_typed(const Item& item) {
  // Only ok() is checked, so the decoded value itself is discarded.
  return gw::decode_message<T>(bytes_of(item)).ok();
}

bool ours(const Item& item) {
  switch (item.kind) {
    case kChat: return ours_typed<gw::WebcastChatMessage>(item);
    case kGift: return ours_typed<gw::WebcastGiftMessage>(item);
    case kLike: return ours_typed<gw::WebcastLikeMessage>(item);
    case kMember: return ours_typed<gw::WebcastMemberMessage>(item);
    case kSocial: return ours_typed<gw::WebcastSocialMessage>(item);
    default: return ours_typed<gw::WebcastRoomUserSeqMessage>(item);
  }
}

bool ours_dispatch(const Item& item) {
  auto events = gw::dispatch_webcast_message(kMethod[item.kind], bytes_of(item));
  // A message counts as decoded when the first returned event does not hold the variant's last
  // alternative. This reads events[0] without checking that the result is non-empty.
  return events[0].index() != std::variant_size_v<gw::LiveClientEventVariant> - 1;
}

template <class T>
bool theirs_typed(const Item& item) {
  // A new message object is built for every call, so its construction and destruction are timed
  // along with the parse.
  T message;
  return message.ParseFromArray(item.bytes.data(), static_cast<int>(item.bytes.size()));
}

bool theirs(const Item& item) {
  switch (item.kind) {
    case kChat: return theirs_typed<pb::WebcastChatMessage>(item);
    case kGift: return theirs_typed<pb::WebcastGiftMessage>(item);
    case kLike: return theirs_typed<pb::WebcastLikeMessage>(item);
    case kMember: return theirs_typed<pb::WebcastMemberMessage>(item);
    case kSocial: return theirs_typed<pb::WebcastSocialMessage>(item);
    default: return theirs_typed<pb::WebcastRoomUserSeqMessage>(item);
  }
}

using Decoder = bool (*)(const Item&);

// Best time of one pass over the corpus.
double best_pass(const std::vector<Item>& items, Decoder decode, double seconds) {
  using clock = std::chrono::steady_clock;
  // best starts at 1e9 seconds, so the first pass always replaces it.
  double best = 1e9;
  const auto deadline = clock::now() + std::chrono::duration<double>(seconds);
  // do-while runs at least one pass even with no time allowed. The pass that crosses the deadline
  // still counts: with 1 s and passes of 0.3 s, four passes run.
  do {
    const auto start = clock::now();
    std::size_t ok = 0;
    // A true result adds 1, so ok counts the messages that decoded.
    for (const auto& item : items) ok += decode(item);
    const double t = std::chrono::duration<double>(clock::now() - start).count();
    // A single failed message in any pass exits with status 1, so every reported time is for a
    // full pass in which all messages decoded.
    if (ok != items.size()) {
      std::fprintf(stderr, "a corpus message failed to decode\n");
      std::exit(1);
    }
    best = std::min(best, t);
  } while (clock::now() < deadline);
  return best;
}

std::string run_node(const std::vector<Item>& items) {
  const std::string dir = GANTROVE_BENCH_JS_DIR;
  // No protobufjs install means no Node run. The empty result makes main print the not-run line.
  if (access((dir + "/node_modules/protobufjs").c_str(), F_OK) != 0)
    return "";
  // mkstemp replaces the XXXXXX in the array itself. The descriptor is closed because the file is
  // reopened below as a binary stream.
  char path[] = "/tmp/gantrove-webcast-corpus-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    for (const auto& item : items) {
      // Each record is a kind byte, then the length as four bytes with the low byte first,
      // whatever the host's byte order, then the message. A length of 1000 (0x3E8) is written as
      // E8 03 00 00.
      const std::uint32_t n = static_cast<std::uint32_t>(item.bytes.size());
      const char header[5] = {static_cast<char>(item.kind), static_cast<char>(n), static_cast<char>(n >> 8),
                              static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
      out.write(header, 5);
      out.write(item.bytes.data(), static_cast<std::streamsize>(n));
    }
  }
  // The script, the schema and the corpus path are passed as single-quoted arguments, followed by
  // the literal 3.
  const std::string command = "node '" + dir + "/bench.mjs' '" + GANTROVE_WEBCAST_SCHEMA + "' '" + path + "' 3";
  std::string output;
  // When popen fails, output stays empty, and main treats that as not run.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) output += buf;
    pclose(pipe);
  }
  // The corpus file is removed only after pclose has waited for node to exit.
  unlink(path);
  return output;
}

double json_number(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\":");
  // The offset adds 3 for the two quotes and the colon around the key. A missing key gives 0,
  // which main reads as no result.
  return at == std::string::npos ? 0 : std::atof(json.c_str() + at + key.size() + 3);
}

}  // namespace

int main() {
  const auto items = corpus();
  std::size_t total = 0;
  std::array<std::size_t, kKinds> count{};
  for (const auto& item : items) {
    total += item.bytes.size();
    ++count[item.kind];
  }
  // MB here is decimal, 10^6 bytes, for the totals and for every MB/s figure.
  const double mb = static_cast<double>(total) / 1e6;
  std::printf("webcast decode: %zu messages, %.2f MB (chat %zu, gift %zu, like %zu, member %zu, social %zu, "
              "viewer count %zu), full user records\n",
              items.size(), mb, count[kChat], count[kGift], count[kLike], count[kMember], count[kSocial],
              count[kRoomUserSeq]);

  // Alternate the decoders so that both see the same machine state; keep each one's best pass.
  double t_ours = 1e9, t_theirs = 1e9, t_dispatch = 1e9;
  // Three rounds of one second per decoder, interleaved. The best pass from any round is kept.
  for (int round = 0; round < 3; ++round) {
    t_ours = std::min(t_ours, best_pass(items, ours, 1.0));
    t_theirs = std::min(t_theirs, best_pass(items, theirs, 1.0));
    t_dispatch = std::min(t_dispatch, best_pass(items, ours_dispatch, 1.0));
  }
  auto line = [&](const char* name, double t) {
    // Throughput is the corpus size divided by the best single-pass time.
    std::printf("  %-34s %9.1f MB/s %11.0f messages/s\n", name, mb / t, static_cast<double>(items.size()) / t);
  };
  line("gantrove decoder (typed decode)", t_ours);
  line("gantrove dispatch (events, copies)", t_dispatch);
  const std::string theirs_name =
      "libprotobuf " + google::protobuf::internal::VersionString(GOOGLE_PROTOBUF_VERSION) + " generated C++";
  line(theirs_name.c_str(), t_theirs);
  // These are time ratios, theirs over ours, so a value above 1 means the gantrove path is faster.
  // For example, 0.02 s against 0.01 s gives 2.00.
  std::printf("  ratio gantrove / libprotobuf: %.2f (dispatch: %.2f)\n", t_theirs / t_ours, t_theirs / t_dispatch);

  const std::string node = run_node(items);
  const double js_mb = json_number(node, "mb_per_s");
  // A positive throughput means Node ran and its output included "mb_per_s".
  if (js_mb > 0) {
    std::printf("  %-34s %9.1f MB/s %11.0f messages/s\n", "protobufjs (Node)", js_mb, json_number(node, "msgs_per_s"));
    // This is a throughput ratio, ours over theirs, so it reads the same way as the libprotobuf
    // ratio: above 1 means gantrove is faster.
    std::printf("  ratio gantrove / protobufjs: %.2f\n", (mb / t_ours) / js_mb);
  } else {
    std::printf("  protobufjs: not run (bench/webcast_decode.sh installs bench/webcast-js)\n");
  }
  return 0;
}
