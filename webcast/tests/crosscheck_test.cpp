// Every fixture was encoded by the protobuf library from the same schema (webcast/tools/crosscheck.py);
// decoding it must print exactly the dump that the encoder's side wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "webcast/dump.hpp"
#include "webcast/events.hpp"

namespace fs = std::filesystem;
using namespace gantrove::webcast;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> fixtures() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(WEBCAST_FIXTURES_DIR))
    if (entry.path().extension() == ".pb") out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(CrossCheck, EveryFixtureDecodesToTheEncodersDump) {
  const auto files = fixtures();
  std::set<std::string> types;
  std::set<std::string> dispatched;
  for (const auto& pb : files) {
    SCOPED_TRACE(pb.filename().string());
    const std::string type = pb.stem().stem().string();
    types.insert(type);
    const std::string bytes = read_file(pb);
    std::string dumped;
    ASSERT_TRUE(dump::decode_and_dump(
        type, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), dumped));
    fs::path txt = pb;
    txt.replace_extension(".txt");
    EXPECT_EQ(dumped, read_file(txt));
    // Each message type's fixture also dispatches under its method name to its typed event.
    if (std::ranges::find(webcast_method_names(), type) != webcast_method_names().end()) {
      const EventList events = dispatch_webcast_message(
          type, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      EXPECT_FALSE(std::holds_alternative<event::Raw>(events.at(0)));
      dispatched.insert(type);
    }
  }
  EXPECT_EQ(dispatched.size(), 64u);
  // Two seeds for each of the 143 types of the schema.
  EXPECT_EQ(types.size(), 143u);
  EXPECT_EQ(files.size(), 2 * types.size());
}
