#include "live_client/settings.hpp"
#include "live_client/testing.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string_view>

using namespace gantrove::live;

TEST(Settings, DefaultsAndTheProcessWideRecord) {
  const BaseUrls d = default_base_urls();
  EXPECT_EQ(d.web_base_url, "https://www.tiktok.com/");
  EXPECT_EQ(d.web_base_url.size(), 23u);
  EXPECT_TRUE(d.webcast_base_url.starts_with("https://"));
  EXPECT_TRUE(d.webcast_base_url.ends_with("/webcast/"));
  EXPECT_EQ(d.ws_base_url, std::nullopt);

  // Built once, the same for every caller at once.
  std::vector<std::future<BaseUrls>> callers;
  for (int i = 0; i < 8; ++i) callers.push_back(std::async(std::launch::async, process_base_urls));
  for (auto& c : callers) EXPECT_EQ(c.get().webcast_base_url, d.webcast_base_url);

  gantrove::live::testing::set_process_base_urls(BaseUrls{"http://127.0.0.1:9/", "http://127.0.0.1:9/webcast/", {}});
  EXPECT_EQ(process_base_urls().web_base_url, "http://127.0.0.1:9/");
  gantrove::live::testing::set_process_base_urls(std::nullopt);
  EXPECT_EQ(process_base_urls().web_base_url, d.web_base_url);

  const LiveClientSettings s;
  EXPECT_EQ(s.http_timeout, std::chrono::seconds(10));
  EXPECT_EQ(s.heartbeat_interval, std::chrono::seconds(10));
  EXPECT_EQ(s.stale_timeout, std::chrono::seconds(60));
  EXPECT_EQ(s.max_reconnect_attempts, 5u);
  EXPECT_TRUE(s.compress);
  EXPECT_EQ(s.ws_region, 2);
  EXPECT_EQ(s.base_urls.web_base_url, d.web_base_url);
  EXPECT_FALSE(s.proxy_url || s.user_agent || s.extra_cookies);
}
