/*
 * Drives the "publish_overlay_event" command through the test dispatcher against a real overlay
 * server state, and checks what reaches the pages' queues. The fixture registers one shared server
 * state with the fake application. add_client pushes a client holding a channel's sending end into
 * that state's client list and keeps the receiving end, so a test reads what publishing queued
 * with next(). The tests cover the refusal sentence for each event type, the size limits on the
 * encoded text, the compact sorted-key encoding, and non-blocking delivery. The count of accepted
 * pages depends on each event's target overlay.
 */
#include "app/overlay_event.hpp"
#include "overlay_server/state.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

using namespace gantrove;
using namespace gantrove::app;
using namespace gantrove::app::testing;
using desktop::Json;
using overlay::OverlayMessage;

namespace {

struct PublishFixture : ::testing::Test {
  PublishFixture() {
    overlay = std::make_shared<overlay::OverlayServerState>("/tmp/gantrove-obs-audio-test");
    app.states().manage(overlay);
  }

  // Registers a page's queue; the receiver stays with the test.
  SyncReceiver<OverlayMessage>& add_client(std::optional<std::string> overlay_id = std::nullopt) {
    // The queue is bounded. The offers test fills one until try_send refuses, then reads exactly
    // 64 fillers, so it relies on this size being 64.
    auto [tx, rx] = make_sync_channel<OverlayMessage>(overlay::kClientQueueSlots);
    // An empty overlay id leaves the page tied to no overlay. Such a page still receives targeted
    // events, but it is never counted for them.
    overlay->clients.lock()->push_back(overlay::OverlayClient{std::move(tx), std::move(overlay_id), false, 0, false});
    // Each receiver is held through a unique_ptr, so the reference returned below stays valid when
    // later clients make the vector grow.
    receivers.push_back(std::make_unique<SyncReceiver<OverlayMessage>>(std::move(rx)));
    return *receivers.back();
  }

  // The command takes the event under its "event" argument. Calling without that argument is
  // refused, as the last test shows.
  Answer publish(Json event) { return call(app, "publish_overlay_event", Json{{"event", std::move(event)}}); }

  FakeApp app;
  overlay::OverlayServerHandle overlay;
  std::vector<std::unique_ptr<SyncReceiver<OverlayMessage>>> receivers;
};

// A zero timeout makes this a poll. It yields the queued text only when an item is already
// waiting. Every other result, including an empty or closed queue, gives nullopt.
std::optional<std::string> next(SyncReceiver<OverlayMessage>& rx) {
  OverlayMessage m;
  if (rx.receive_for(m, std::chrono::milliseconds(0)) != Received::Item) return std::nullopt;
  return *m;
}

// Overwrites top-level keys only. Assigning null keeps the key with a null value, which is how the
// cases below send fields that are present but null.
Json with(Json base, const Json& extra) {
  for (auto& [k, v] : extra.items()) base[k] = v;
  return base;
}

const std::string kSoundUrl = "https://www.myinstants.com/media/sounds/air-horn.mp3";

}  // namespace

// Each case pairs an event with the exact refusal sentence it must produce, or with an empty
// sentence when it must be accepted.
TEST_F(PublishFixture, ChecksEachTypeWithItsSentence) {
  const Json now_playing = {{"type", "nowPlaying"}, {"overlayId", "np-1"}, {"title", "Song"}};
  // sampleType is matched exactly: "tts" passes, but "Gift" and "overlayTest" are refused, and the
  // overlayId may not contain a space.
  const Json test = {{"type", "overlayTest"}, {"overlayId", "ov-1"}, {"sampleType", "gift"}};
  // For soundVolume, volume must be a number from 0 to 1. The URL must be either an https link on
  // the approved host under /media/sounds/, or a local asset. Scheme and host are compared without
  // regard to case. Surrounding spaces, user info, port 443, query, fragment, backslashes and ".."
  // segments inside the path are normalised before the check. Percent-encoded dots are refused. A
  // local asset is /audio/ followed by up to 80 characters with no underscore, or /test-sound.wav
  // with an id of the form test-screen-N.
  const Json volume = {{"type", "soundVolume"}, {"volume", 0.5}, {"url", kSoundUrl}};
  // For soundPlayback, screen must be a JSON integer from 1 to 10. 2.0 is refused because it is
  // stored as a floating-point number.
  const Json playback = {{"type", "soundPlayback"}, {"id", "s1"}, {"volume", 0.5}, {"url", "/audio/s1"}};
  // imagePlayback accepts only local assets, so the approved sound link and the test sound are
  // both refused. durationSeconds may be fractional but must lie from 1 to 60.
  const Json image = {{"type", "imagePlayback"}, {"id", "i1"}, {"url", "/audio/i1"}};
  const std::string unsupported = "Unsupported overlay event.";
  const std::string bad_np = "Invalid Now Playing metadata.";
  const std::string bad_test = "Invalid overlay test sample.";
  const std::string bad_volume = "Invalid sound volume.";
  const std::string bad_url = "Invalid sound URL.";
  const std::string not_approved = "Sound URL is not an approved MyInstants sound or local asset.";
  const std::string bad_screen = "Sound screen must be from 1 to 10.";
  const std::string bad_image_url = "Invalid local image URL.";
  const std::string not_local = "Images must use a saved local Gantrove asset.";
  const std::string bad_duration = "Image duration must be from 1 to 60 seconds.";
  // An empty sentence marks an accepted event: the loop then expects a count and one queued
  // message.
  const std::string ok;  // accepted
  // Both strings hold 1000 characters, but the second one is 1001 bytes, because é takes two bytes
  // in UTF-8. Since it is refused where the first one passes, the 1000 limit counts bytes.
  const std::string bytes_1000(1000, 'a'), bytes_1001 = std::string(999, 'a') + "\xC3\xA9";

  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), unsupported},
      {Json{{"type", "Join"}}, unsupported},
      {Json{{"type", 5}}, unsupported},
      {Json{{"type", nullptr}}, unsupported},
      {Json::array({"join"}), unsupported},
      {Json("join"), unsupported},
      {Json(nullptr), unsupported},
      {Json{{"type", "join "}}, unsupported},
      {Json{{"type", "join"}, {"anything", {1, 2}}}, ok},
      {Json{{"type", "likesGoalState"}, {"target", "x"}}, ok},
      {Json{{"type", "soundStop"}}, ok},
      {Json{{"type", "soundOutputEnabled"}, {"enabled", "yes"}}, "Invalid OBS Sound Link state."},
      {Json{{"type", "soundOutputEnabled"}}, "Invalid OBS Sound Link state."},
      {Json{{"type", "soundOutputEnabled"}, {"enabled", 1}}, "Invalid OBS Sound Link state."},

      {now_playing, ok},
      {Json{{"type", "nowPlaying"}, {"overlayId", "np-1"}}, ok},
      {with(now_playing, {{"title", nullptr}}), bad_np},
      {with(now_playing, {{"artist", nullptr}}), bad_np},
      {with(now_playing, {{"album", nullptr}}), ok},
      {with(now_playing, {{"title", bytes_1000}, {"artist", bytes_1000}, {"album", bytes_1000}}), ok},
      {with(now_playing, {{"title", bytes_1001}}), bad_np},
      {with(now_playing, {{"album", bytes_1001}}), bad_np},
      {with(now_playing, {{"title", 5}}), bad_np},
      {with(now_playing, {{"artwork", nullptr}}), ok},
      {with(now_playing, {{"artwork", "https://i.example/a.png"}}), ok},
      {with(now_playing, {{"artwork", "file:///home/a.png"}}), ok},
      {with(now_playing, {{"artwork", "data:image/png;base64,AAAA"}}), ok},
      {with(now_playing, {{"artwork", "http://i.example/a.png"}}), bad_np},
      {with(now_playing, {{"artwork", "HTTPS://i.example/a.png"}}), bad_np},
      {with(now_playing, {{"artwork", 1}}), bad_np},
      {with(now_playing, {{"artwork", "data:image/" + std::string(3200000 - 11, 'A')}}), ok},
      {with(now_playing, {{"artwork", "data:image/" + std::string(3200001 - 11, 'A')}}), bad_np},
      {with(now_playing, {{"overlayId", std::string(80, 'x')}}), ok},
      {with(now_playing, {{"overlayId", std::string(81, 'x')}}), bad_np},
      {with(now_playing, {{"overlayId", ""}}), bad_np},
      {with(now_playing, {{"overlayId", "a b"}}), bad_np},
      {Json{{"type", "nowPlaying"}, {"title", "Song"}}, bad_np},

      {test, ok},
      {with(test, {{"sampleType", "tts"}}), ok},
      {with(test, {{"sampleType", "Gift"}}), bad_test},
      {with(test, {{"sampleType", "overlayTest"}}), bad_test},
      {with(test, {{"overlayId", "ov 1"}}), bad_test},
      {with(test, {{"overlayId", 1}}), bad_test},
      {Json{{"type", "overlayTest"}, {"overlayId", "ov-1"}}, bad_test},

      {volume, ok},
      {with(volume, {{"volume", 1}}), ok},
      {with(volume, {{"volume", 0}}), ok},
      {with(volume, {{"volume", 1.01}}), bad_volume},
      {with(volume, {{"volume", -0.5}}), bad_volume},
      {with(volume, {{"volume", "0.5"}}), bad_volume},
      {with(volume, {{"volume", nullptr}}), bad_volume},
      {Json{{"type", "soundVolume"}, {"url", kSoundUrl}}, bad_volume},
      {Json{{"type", "soundPlayback"}, {"url", 5}}, bad_volume},  // volume is checked first
      {Json{{"type", "soundVolume"}, {"volume", 1}}, bad_url},
      {with(volume, {{"url", 5}}), bad_url},
      {with(volume, {{"url", nullptr}}), bad_url},
      {with(volume, {{"url", "http://www.myinstants.com/media/sounds/a.mp3"}}), not_approved},
      {with(volume, {{"url", "https://myinstants.com/media/sounds/a.mp3"}}), not_approved},
      {with(volume, {{"url", "https://www.myinstants.com.evil.example/media/sounds/a.mp3"}}), not_approved},
      {with(volume, {{"url", "https://www.myinstants.com/media/other/a.mp3"}}), not_approved},
      {with(volume, {{"url", "https://www.myinstants.com/media/sounds/../../x.mp3"}}), not_approved},
      {with(volume, {{"url", "https://www.myinstants.com/media/sounds/%2E%2e/x.mp3"}}), not_approved},
      {with(volume, {{"url", "https://www.myinstants.com/Media/sounds/a.mp3"}}), not_approved},
      {with(volume, {{"url", "https://evil.example\\@www.myinstants.com/media/sounds/a.mp3"}}), not_approved},
      {with(volume, {{"url", "https://www.myinstants.com:99999/media/sounds/a.mp3"}}), not_approved},
      {with(volume, {{"url", "/media/sounds/a.mp3"}}), not_approved},
      {with(volume, {{"url", "HTTPS://WWW.MyInstants.COM/media/sounds/a.mp3"}}), ok},
      {with(volume, {{"url", " https://user@www.myinstants.com:443/media/sounds/a.mp3?x#y "}}), ok},
      {with(volume, {{"url", "https:\\\\www.myinstants.com\\media\\sounds\\a.mp3"}}), ok},
      {with(volume, {{"url", "https://www.myinstants.com/media/x/../sounds/a.mp3"}}), ok},
      {with(volume, {{"url", "https://%77ww.myinstants.com/media/sounds/a.mp3"}}), ok},
      {with(volume, {{"url", "/audio/" + std::string(80, 'a')}}), ok},
      {with(volume, {{"url", "/audio/" + std::string(81, 'a')}}), not_approved},
      {with(volume, {{"url", "/audio/a_b"}}), not_approved},
      {with(volume, {{"url", "/test-sound.wav"}, {"id", "test-screen-3"}}), ok},
      {with(volume, {{"url", "/test-sound.wav"}, {"id", "screen-3"}}), not_approved},
      {with(volume, {{"url", "/test-sound.wav"}}), not_approved},
      {with(volume, {{"url", "/test-sound.wav?x"}, {"id", "test-screen-3"}}), not_approved},
      {with(volume, {{"screen", 0}}), ok},  // a volume change is not aimed at a screen

      {playback, ok},
      {with(playback, {{"screen", 1}}), ok},
      {with(playback, {{"screen", 10}}), ok},
      {with(playback, {{"screen", 0}}), bad_screen},
      {with(playback, {{"screen", 11}}), bad_screen},
      {with(playback, {{"screen", 2.5}}), bad_screen},
      {with(playback, {{"screen", 2.0}}), bad_screen},
      {with(playback, {{"screen", "2"}}), bad_screen},
      {with(playback, {{"screen", nullptr}}), bad_screen},
      {with(playback, {{"screen", -1}}), bad_screen},

      {image, ok},
      {Json{{"type", "imagePlayback"}}, bad_image_url},
      {with(image, {{"url", 3}}), bad_image_url},
      {with(image, {{"url", kSoundUrl}}), not_local},
      {with(image, {{"url", "/test-sound.wav"}, {"id", "test-screen-1"}}), not_local},
      {with(image, {{"screen", 11}}), bad_screen},
      {with(image, {{"screen", 3}, {"durationSeconds", 1}}), ok},
      {with(image, {{"durationSeconds", 2.5}}), ok},
      {with(image, {{"durationSeconds", 60}}), ok},
      {with(image, {{"durationSeconds", 0.5}}), bad_duration},
      {with(image, {{"durationSeconds", 61}}), bad_duration},
      {with(image, {{"durationSeconds", "5"}}), bad_duration},
      {with(image, {{"durationSeconds", nullptr}}), bad_duration},
      {with(image, {{"volume", 7}}), ok},  // images carry no volume check
  };

  // One page with no overlay id. It serves every case, so each accepted event must add exactly one
  // message, which is read back in the same iteration.
  auto& rx = add_client();
  for (const auto& [event, sentence] : cases) {
    std::string shown = event.dump();
    // Traces are cut to 200 characters because some artwork cases encode to megabytes.
    SCOPED_TRACE(shown.size() > 200 ? shown.substr(0, 200) : shown);
    Answer answer = publish(event);
    // Even refusals come back through the responder, so every case must be handled.
    ASSERT_TRUE(answer.handled);
    if (sentence.empty()) {
      EXPECT_TRUE(answer.resolved) << answer.value;
      // The only client belongs to no overlay. Targeted events (nowPlaying, overlayTest) therefore
      // count 0 while still arriving, and all other accepted events count 1.
      EXPECT_EQ(answer.value, Json(event.value("type", "") == "nowPlaying" || event.value("type", "") == "overlayTest" ? 0 : 1));
      EXPECT_TRUE(next(rx).has_value());
    } else {
      EXPECT_FALSE(answer.resolved);
      EXPECT_EQ(answer.value, Json(sentence));
      EXPECT_FALSE(next(rx).has_value()) << "a refused event was sent";
    }
  }
}

// The on/off switch is written as soon as "enabled" is a valid boolean. A later size refusal or an
// unavailable client list still leaves the new value stored.
TEST_F(PublishFixture, TheSoundOutputSwitchIsStoredBeforeLaterStepsCanFail) {
  EXPECT_FALSE(publish({{"type", "soundOutputEnabled"}, {"enabled", "yes"}}).resolved);
  EXPECT_FALSE(overlay->sound_output_enabled.load());

  // The padding pushes the encoded text past the 16384-byte limit, yet true is still stored.
  Answer answer = publish({{"type", "soundOutputEnabled"}, {"enabled", true}, {"pad", std::string(17000, 'x')}});
  EXPECT_EQ(answer.value, Json("Overlay event is too large."));
  EXPECT_TRUE(overlay->sound_output_enabled.load());

  // Once the client list is poisoned, every publish answers with the unavailable-clients sentence.
  // The switch is nevertheless set to false first.
  overlay->clients.poison();
  answer = publish({{"type", "soundOutputEnabled"}, {"enabled", false}});
  EXPECT_EQ(answer.value, Json("Overlay clients are unavailable."));
  EXPECT_FALSE(overlay->sound_output_enabled.load());
  EXPECT_EQ(publish({{"type", "join"}}).value, Json("Overlay clients are unavailable."));
}

// The general limit is 16384 bytes of encoded text, while nowPlaying may reach 3,300,000 bytes.
// The count of 4 comes from one like and three nowPlaying events; the two oversized events are
// refused and queue nothing.
TEST_F(PublishFixture, SizeLimitsCountTheEncodedText) {
  auto& rx = add_client();
  // {"pad":"…","type":"like"} is 24 bytes plus the padding.
  auto like_of = [](std::size_t encoded) { return Json{{"type", "like"}, {"pad", std::string(encoded - 24, 'x')}}; };
  // This assertion confirms the 24-byte arithmetic, so the limit is tested at exactly 16384 and
  // 16385.
  ASSERT_EQ(like_of(16384).dump().size(), 16384u);
  EXPECT_EQ(publish(like_of(16384)).value, Json(1));
  EXPECT_EQ(publish(like_of(16385)).value, Json("Overlay event is too large."));

  // {"overlayId":"np","pad":"…","type":"nowPlaying"} is 47 bytes plus the padding.
  auto np_of = [](std::size_t encoded) {
    return Json{{"type", "nowPlaying"}, {"overlayId", "np"}, {"pad", std::string(encoded - 47, 'x')}};
  };
  ASSERT_EQ(np_of(20000).dump().size(), 20000u);
  // The 16385-byte event that is refused for a like passes here, because nowPlaying has the larger
  // limit.
  EXPECT_TRUE(publish(np_of(16385)).resolved);
  EXPECT_TRUE(publish(np_of(20000)).resolved);
  EXPECT_TRUE(publish(np_of(3300000)).resolved);
  EXPECT_EQ(publish(np_of(3300001)).value, Json("Overlay event is too large."));
  int received = 0;
  while (next(rx)) ++received;
  EXPECT_EQ(received, 4);

  // Text that is not UTF-8 cannot be encoded.
  EXPECT_EQ(publish({{"type", "comment"}, {"message", "\xFF\xFE"}}).value, Json("Could not encode the overlay event."));
}

// Keys are sorted by byte value, so upper case comes before lower case: "B" before "a", and "Z"
// before "config". Array order is kept. 1.0 stays a float, é is written unescaped and a newline
// becomes \n.
TEST_F(PublishFixture, EncodesCompactlyWithKeysSortedAtEveryDepth) {
  auto& rx = add_client();
  ASSERT_TRUE(publish({{"type", "like"}, {"count", 3}}).resolved);
  EXPECT_EQ(next(rx), R"({"count":3,"type":"like"})");

  Json event = Json::parse(R"({"type":"overlayConfig","overlayId":"o","config":{"b":[{"z":1,"a":1.0}],"B":"é\n","a":null},"Z":-0.5})");
  ASSERT_TRUE(publish(event).resolved);
  EXPECT_EQ(next(rx), "{\"Z\":-0.5,\"config\":{\"B\":\"é\\n\",\"a\":null,\"b\":[{\"a\":1.0,\"z\":1}]},"
                      "\"overlayId\":\"o\",\"type\":\"overlayConfig\"}");

  // Numbers in their shortest form: no "+" and no leading zeros in an exponent; text untouched.
  event = Json::parse(R"({"type":"like","a":1e-7,"b":1e21,"c":[-2.5e-10,1.5e300,0.1],"d":"1e+07","e":true,"f":false})");
  ASSERT_TRUE(publish(event).resolved);
  EXPECT_EQ(next(rx), R"({"a":1e-7,"b":1e21,"c":[-2.5e-10,1.5e300,0.1],"d":"1e+07","e":true,"f":false,"type":"like"})");
}

// Pages: "a" is live, "b" has a full queue, and the third page's receiver is destroyed so its
// channel is closed.
TEST_F(PublishFixture, OffersWithoutWaitingAndCountsByTheRules) {
  auto& live = add_client("a");
  auto& full = add_client("b");
  add_client();  // its page closes below
  auto filler = std::make_shared<const std::string>("{}");
  {
    auto clients = overlay->clients.lock();
    // The lock guard stays inside this block and is released before publishing, since publishing
    // takes the same client list.
    while ((*clients)[1].sender.try_send(filler) == Offer::Accepted) {
    }
  }
  // After the receiver is destroyed, the next publish removes this client, which is why the list
  // shrinks from three to two.
  receivers[2].reset();

  // Only "a" takes the join. The full queue refuses it without the publish waiting, and the closed
  // page is dropped, so the count is 1.
  EXPECT_EQ(publish({{"type", "join"}}).value, Json(1));
  ASSERT_EQ(overlay->clients.lock()->size(), 2u);
  EXPECT_EQ(next(live), R"({"type":"join"})");
  for (int i = 0; i < 64; ++i) EXPECT_EQ(next(full), "{}");  // the join was dropped for it

  // A targeted event reaches every page but counts only those of its overlay.
  auto& other = add_client();
  // Each of the three targeted events reaches both "b" and the unassigned page, but each counts
  // only pages whose overlay id matches: "a" gives 1, "b" gives 1 now that its queue has been read
  // empty, and "nobody" gives 0.
  EXPECT_EQ(publish({{"type", "overlayTest"}, {"overlayId", "a"}, {"sampleType", "like"}}).value, Json(1));
  EXPECT_EQ(publish({{"type", "nowPlaying"}, {"overlayId", "b"}}).value, Json(1));
  EXPECT_EQ(publish({{"type", "overlayTest"}, {"overlayId", "nobody"}, {"sampleType", "like"}}).value, Json(0));
  int received = 0;
  while (next(other)) ++received;
  EXPECT_EQ(received, 3);
  received = 0;
  while (next(full)) ++received;
  EXPECT_EQ(received, 3);

  // The command needs its argument.
  Answer missing = call(app, "publish_overlay_event", Json::object());
  EXPECT_FALSE(missing.resolved);
  EXPECT_EQ(missing.value, Json(desktop::refusal_missing_argument("publish_overlay_event", "event")));
}
