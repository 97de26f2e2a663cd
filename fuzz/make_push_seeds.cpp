// Writes the seed inputs of push_frame_fuzz: push frames built the way the fake push server of
// the client's tests builds them (push_frames.hpp), carrying the decoder's fixture messages.
//
// Usage: make_push_seeds FIXTURE_DIR CORPUS_DIR. Every fixture of a pushed message type
// ("Webcast…") goes into a "msg" frame under its own name as the method, plain and gzip in turn,
// every third one asking for an acknowledgement; a few more frames cover the rest of the road:
// several messages in one response, other payload types, headers, a method with no decoder.
#include "push_frames.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace gantrove::test;

namespace {

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FIXTURE_DIR CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const fs::path fixtures = argv[1], corpus = argv[2];
  fs::create_directories(corpus);

  std::vector<fs::path> pushed;
  for (const auto& entry : fs::directory_iterator(fixtures)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("Webcast") && name.ends_with(".pb")) pushed.push_back(entry.path());
  }
  std::sort(pushed.begin(), pushed.end());
  if (pushed.empty()) {
    std::fprintf(stderr, "%s: no pushed message fixtures\n", argv[1]);
    return 1;
  }

  std::vector<Item> few;
  for (std::size_t i = 0; i < pushed.size(); ++i) {
    const std::string file = pushed[i].filename().string();
    const Item item{file.substr(0, file.find('.')), read_file(pushed[i])};
    if (i % 40 == 0) few.push_back(item);
    ScriptedResponse response{{item}, "", false};
    if (i % 3 == 0) response = {{item}, "internal_ext_" + std::to_string(i), true};
    write_file(corpus / ("msg-" + file), msg_frame(response, i % 2 == 1, i % 3 == 0 ? 1000 + i : 0));
  }

  write_file(corpus / "several.pb", msg_frame({few, "ext \xc3\xa9", true}, true, 77));
  write_file(corpus / "no-decoder.pb", msg_frame({{{"WebcastNoSuchMessage", chat_payload("x")}}, "", false}, false));
  write_file(corpus / "hb.pb", push_frame("hb", pbw::W().u(1, 7301).b));
  write_file(corpus / "empty-msg.pb", push_frame("msg", {}));
  const Bytes chat = gzip(response_bytes({{{"WebcastChatMessage", chat_payload("hi")}}, "", false}));
  pbw::W headers;
  headers.u(1, 9).u(2, 42).u(3, 1).u(4, 8);
  headers.m(5, pbw::W().s(1, "compress_type").s(2, "gzip")).m(5, pbw::W().s(1, "im-cursor").s(2, "t-1"));
  headers.s(6, "pb").s(7, "msg").s(8, std::string_view(reinterpret_cast<const char*>(chat.data()), chat.size()));
  write_file(corpus / "headers.pb", headers.b);
  std::printf("%zu seeds in %s\n", pushed.size() + 5, corpus.c_str());
  return 0;
}
