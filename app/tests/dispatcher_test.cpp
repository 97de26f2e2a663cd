#include "app/state.hpp"
#include "overlay_server/state.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

using namespace gantrove;
using namespace gantrove::app;
using namespace gantrove::app::testing;
using desktop::Json;

namespace {

struct Fixture : ::testing::Test {
  Fixture() {
    overlay = std::make_shared<overlay::OverlayServerState>("/tmp/gantrove-obs-audio-test");
    app.states().emplace<SecondInstanceQueue>();
    app.states().manage(overlay);
    app.states().manage(std::make_shared<LiveConnectionManager>());
  }
  FakeApp app;
  overlay::OverlayServerHandle overlay;
};

}  // namespace

TEST_F(Fixture, UnknownNamesAreNotHandled) {
  for (const char* name : {"overlay_source_urlx", "Overlay_source_url", "overlay_source_ur", ""}) {
    EXPECT_FALSE(call(app, name).handled) << name;
  }
}
