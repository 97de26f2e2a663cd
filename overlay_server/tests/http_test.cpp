/*
 * Drives the server over loopback with whole HTTP requests and checks status lines, heads and
 * bodies exactly. It covers routing and method rules, the head size limit, uploads with their id,
 * origin, type and length rules, downloads, the test tone, storage failures, a port already taken,
 * the accept loop when descriptors run out, and concurrent reuploads. Most tests share one server
 * that is created on first use and never destroyed, so entries stored by one test stay visible to
 * the others. Tests that need a fresh store or special failure conditions build a TestServer of
 * their own. leftover_uploads checks that no temporary upload file of this process remains in the
 * temp directory.
 */
#include "client.hpp"
#include "overlay_server/media.hpp"
#include "wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace gantrove::overlay;
using namespace gantrove::overlay::testing;

namespace {

TestServer& shared_server() {
  // The server is allocated once and never deleted, so it and its store directory outlive every
  // test in the process.
  static TestServer* server = new TestServer();
  return *server;
}

// Upload temporary files of this process still in the temp directory.
int leftover_uploads() {
  // Only names carrying this process id are counted, so upload files of other test processes
  // sharing the temp directory are ignored.
  std::string prefix = "gantrove-upload-" + std::to_string(::getpid()) + "-";
  int count = 0;
  for (auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (entry.path().filename().string().starts_with(prefix)) ++count;
  return count;
}

std::string head_of_size(std::string_view request_line, std::uint16_t port, std::size_t total) {
  std::string head(request_line);
  head += "\r\n" + host_line(port);
  std::string pad_line_start = "X-Pad: ";
  // The pad makes the head exactly `total` bytes, after subtracting the X-Pad prefix, its CRLF and
  // the closing blank line's CRLF. With port 40000, the request line plus CRLF is 23 bytes and the
  // Host line is 23, so a total of 65536 gives 65536-46-7-2-2 = 65479 pad bytes. `total` must
  // exceed these fixed parts, because the subtraction is unsigned.
  std::size_t pad = total - head.size() - pad_line_start.size() - 2 - 2;
  head += pad_line_start + std::string(pad, 'a') + "\r\n\r\n";
  return head;
}

std::string upload(std::string_view id, std::string_view body, std::string_view extra_headers = "",
                   std::string_view type = "audio/mpeg") {
  // No Host line is added here, because round_trip inserts it after the request line. An empty
  // type leaves out Content-Type. Each extra header must end in CRLF, since they sit just before
  // the blank line.
  std::string request = "POST /cache-audio/" + std::string(id) + " HTTP/1.1\r\n";
  if (!type.empty()) request += "Content-Type: " + std::string(type) + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += std::string(extra_headers) + "\r\n" + std::string(body);
  return request;
}

struct Case {
  const char* name;
  std::string request;
  std::string status;
  std::string body;
  // False keeps the client's writing side open, so the server gets no end of input from the
  // client.
  bool end_writing = true;
};

}  // namespace

TEST(OverlayServer, AnswersEveryRequestAsSpecifiedAndNoUploadLeavesATemporaryFile) {
  auto& server = shared_server();
  ASSERT_NE(server.port, 0);
  std::string id81(81, 'a');
  // The rows fix the order of the checks. An invalid or empty id gets 404 even when a foreign
  // origin would give 403, and an empty request gets 403 because it has no Host. When two Origin
  // headers are sent, the last one is judged, so null after an allowed origin is refused.
  const std::vector<Case> cases = {
      {"head of exactly 65,536 bytes", head_of_size("GET /overlay HTTP/1.1", server.port, 65536), "200 OK", ""},
      {"one byte more", head_of_size("GET /overlay HTTP/1.1", server.port, 65537), "431 Request Header Fields Too Large",
       "Overlay source URL is too large"},
      {"one line without a line feed", "GET /" + std::string(200000, 'a'), "431 Request Header Fields Too Large",
       "Overlay source URL is too large"},
      {"HEAD", "HEAD /overlay HTTP/1.1\r\n\r\n", "405 Method Not Allowed", "GET only"},
      {"OPTIONS", "OPTIONS /cache-audio/a HTTP/1.1\r\n\r\n", "405 Method Not Allowed", "GET only"},
      {"lower-case get", "get /overlay HTTP/1.1\r\n\r\n", "405 Method Not Allowed", "GET only"},
      {"nothing sent (so no Host either)", "", "403 Forbidden", "Forbidden"},
      {"trailing slash", "GET /overlay/ HTTP/1.1\r\n\r\n", "404 Not Found", "Not found"},
      {"capital letter", "GET /Overlay HTTP/1.1\r\n\r\n", "404 Not Found", "Not found"},
      {"no target", "GET\r\n\r\n", "404 Not Found", "Not found"},
      {"POST elsewhere", "POST /overlay HTTP/1.1\r\n\r\n", "404 Not Found", "Not found"},
      {"download, invalid id", "GET /audio/a_b HTTP/1.1\r\n\r\n", "404 Not Found", "Not found"},
      {"download, percent escape", "GET /audio/a%2Db HTTP/1.1\r\n\r\n", "404 Not Found", "Not found"},
      {"download, never stored", "GET /audio/never-stored HTTP/1.1\r\n\r\n", "404 Not Found", "Sound unavailable"},
      {"upload, 81-character id, foreign origin", upload(id81, "x", "Origin: http://evil.example\r\n"),
       "404 Not Found", "Not found"},
      {"upload, underscore", upload("a_b", "x", "Origin: http://evil.example\r\n"), "404 Not Found", "Not found"},
      {"upload, empty id", upload("", "x"), "404 Not Found", "Not found"},
      {"upload, foreign origin", upload("ok", "x", "Origin: http://evil.example\r\n"), "403 Forbidden",
       "Forbidden"},
      {"upload, origin differs in case", upload("ok", "x", "Origin: HTTP://localhost:1420\r\n"), "403 Forbidden",
       "Forbidden"},
      {"upload, last of two origins counts", upload("ok", "x", "Origin: http://localhost:1420\r\nOrigin: null\r\n"),
       "403 Forbidden", "Forbidden"},
      {"upload, no length", "POST /cache-audio/ok HTTP/1.1\r\nContent-Type: audio/mpeg\r\n\r\n",
       "400 Bad Request", "Audio file is empty"},
      {"upload, length 0", upload("ok", ""), "400 Bad Request", "Audio file is empty"},
      {"upload, body cut short",
       "POST /cache-audio/short HTTP/1.1\r\nContent-Type: audio/mpeg\r\nContent-Length: 10\r\n\r\n12345",
       "400 Bad Request", "Could not receive the complete audio file"},
      {"upload, length of minus one",
       "POST /cache-audio/short HTTP/1.1\r\nContent-Type: audio/mpeg\r\nContent-Length: -1\r\n\r\nabc",
       "400 Bad Request", "Could not receive the complete audio file"},
      {"upload, type with a parameter", upload("typed", "abc", "", "audio/mpeg; charset=utf-8"),
       "415 Unsupported Media Type", "This media format is not supported by OBS output."},
      {"upload, no type", upload("typed", "abc", "", ""), "415 Unsupported Media Type",
       "This media format is not supported by OBS output."},
      {"upload, text type", upload("typed", "abc", "", "text/html"), "415 Unsupported Media Type",
       "This media format is not supported by OBS output."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = parse_reply(round_trip(server.port, c.request, c.end_writing));
    EXPECT_EQ(reply.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(reply.body, c.body);
    }
    // Every non-200 reply is plain text whose Content-Length equals the expected body. The only
    // 200 row expects an empty body and serves a page, so it is left out.
    if (c.status != "200 OK") {
      EXPECT_NE(reply.head.find("Content-Type: text/plain\r\n"), std::string::npos);
      EXPECT_NE(reply.head.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"), std::string::npos);
    }
  }
  // None of the refused uploads, including the cut-short and minus-one lengths, may leave a
  // temporary file or a store entry behind.
  EXPECT_EQ(leftover_uploads(), 0);
  auto store = server.state->audio.lock();
  EXPECT_FALSE(store->entries.contains("short"));
  EXPECT_FALSE(store->entries.contains("typed"));
  EXPECT_FALSE(store->entries.contains("ok"));
}

TEST(OverlayServer, PlainRepliesCarryTheFixedHeadAndThePages) {
  auto& server = shared_server();
  std::string raw = round_trip(server.port, "GET /overlay?config=%7B%7D&preview=1 HTTP/1.1\r\n\r\n");
  Reply reply = parse_reply(raw);
  // Content-Length is built from the received body, so this checks the fixed header order rather
  // than the page's size.
  EXPECT_EQ(reply.head,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(reply.body.size()) +
                "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
  EXPECT_NE(reply.body.find("<title>Gantrove overlay</title>"), std::string::npos);
  EXPECT_TRUE(reply.body.ends_with("</html>\r\n"));

  reply = parse_reply(round_trip(server.port, "GET /sound-output?screen=3 HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(reply.status, "200 OK");
  EXPECT_NE(reply.body.find("<title>Gantrove sound output</title>"), std::string::npos);
}

TEST(OverlayServer, BrokenOrStalledRequestsAreDroppedWithoutAReply) {
  auto& server = shared_server();
  // Malformed bytes in the target or in a header value close the connection with nothing sent.
  EXPECT_EQ(round_trip(server.port, "GET /over\xC3\x28lay HTTP/1.1\r\n\r\n"), "");
  EXPECT_EQ(round_trip(server.port, "GET /overlay HTTP/1.1\r\nX-Bad: \xED\xA0\x80\r\n\r\n"), "");
  // Half a header line, then silence past the 5 s receive time-out.
  EXPECT_EQ(round_trip(server.port, "GET /overlay HTTP/1.1\r\nX-Half: abc", false), "");
}

TEST(OverlayServer, UploadsAreStoredPrivatelyAndServedBack) {
  auto& server = shared_server();
  std::string body(200000, '\0');
  // A patterned body that includes zero bytes shows that both the stored file and the download are
  // byte-exact.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  // Capitals in the type, a mixed-case length header with a sign and spaces, an allowed origin,
  // a header line without a colon, and bytes after the declared length that must not be read.
  std::string request = "POST /cache-audio/Sound-1 HTTP/1.1\r\nContent-Type:  AUDIO/MPEG \r\n"
                        "no colon here\r\nOrigin: http://localhost:1420\r\n Content-LENGTH :  +" +
                        std::to_string(body.size()) + " \r\n\r\n" + body + "trailing";
  Reply reply = parse_reply(round_trip(server.port, request));
  EXPECT_EQ(reply.status, "204 No Content");
  // A successful upload gets 204 with an empty plain-text body and the same closing headers as the
  // other replies.
  EXPECT_EQ(reply.head, "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
                        "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");

  reply = parse_reply(round_trip(server.port, "GET /audio/Sound-1 HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(reply.status, "200 OK");
  EXPECT_NE(reply.head.find("Content-Type: audio/mpeg\r\nContent-Length: 200000\r\n"), std::string::npos);
  EXPECT_EQ(reply.body, body);

  // The other allowed origins, and an origin that is blank after trimming.
  for (std::string origin : {"gantrove-app://localhost", "http://127.0.0.1:1420", "  "}) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(parse_reply(round_trip(server.port, upload("origin-ok", "x", "Origin: " + origin + "\r\n"))).status,
              "204 No Content");
  }

  // The same id again replaces file and entry.
  EXPECT_EQ(parse_reply(round_trip(server.port, upload("Sound-1", "png!", "", "image/png"))).status, "204 No Content");
  reply = parse_reply(round_trip(server.port, "GET /audio/Sound-1 HTTP/1.1\r\n\r\n"));
  // The download takes its type and length from the latest upload, even a non-audio one, so a
  // replacement swaps both together.
  EXPECT_NE(reply.head.find("Content-Type: image/png\r\nContent-Length: 4\r\n"), std::string::npos);
  EXPECT_EQ(reply.body, "png!");
  {
    auto store = server.state->audio.lock();
    ASSERT_TRUE(store->entries.contains("Sound-1"));
    EXPECT_EQ(store->entries["Sound-1"]->size, 4u);
    EXPECT_EQ(store->entries["Sound-1"]->content_type, "image/png");
  }
  // Every stored file must be readable and writable by its owner alone, and the store directory
  // must be accessible to its owner alone.
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(server.store_dir)) {
    ++files;
    struct stat st {};
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
  }
  EXPECT_EQ(files, 2);  // Sound-1 and origin-ok
  struct stat st {};
  ASSERT_EQ(::stat(server.store_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(leftover_uploads(), 0);

  // A file gone after storing: the head alone, then the connection ends.
  std::filesystem::remove(server.store_dir / "origin-ok");
  reply = parse_reply(round_trip(server.port, "GET /audio/origin-ok HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(reply.status, "200 OK");
  EXPECT_EQ(reply.body, "");
}

TEST(OverlayServer, StorageFailuresAreAnsweredWithTheirReplies) {
  // A directory others can write to.
  TestServer open_dir;
  // The store directory is made writable by everyone before the first upload, and the server
  // refuses to store into it.
  std::filesystem::create_directories(open_dir.store_dir);
  ::chmod(open_dir.store_dir.c_str(), 0777);
  Reply reply = parse_reply(round_trip(open_dir.port, upload("a", "abc")));
  EXPECT_EQ(reply.status, "415 Unsupported Media Type");
  EXPECT_EQ(reply.body, "OBS output storage is unavailable.");

  // A link in place of the directory.
  TestServer linked;
  auto elsewhere = unique_temp("gantrove-test-elsewhere");
  std::filesystem::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  // A symlink standing at the store path is refused, and nothing is written through it into the
  // directory it points to.
  std::filesystem::create_directory_symlink(elsewhere, linked.store_dir);
  reply = parse_reply(round_trip(linked.port, upload("a", "abc")));
  EXPECT_EQ(reply.body, "OBS output storage is unavailable.");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  std::filesystem::remove(linked.store_dir);
  std::filesystem::remove(elsewhere);

  // A directory where the file should go: the move fails.
  TestServer blocked;
  // A directory already at the final file name makes moving the finished upload fail, and its
  // temporary file must still be removed.
  std::filesystem::create_directories(blocked.store_dir / "a" / "inside");
  ::chmod(blocked.store_dir.c_str(), 0700);
  reply = parse_reply(round_trip(blocked.port, upload("a", "abc")));
  EXPECT_EQ(reply.status, "415 Unsupported Media Type");
  EXPECT_EQ(reply.body, "Could not save media for OBS output on this PC.");
  EXPECT_EQ(leftover_uploads(), 0);

  // No temporary directory to receive into.
  const char* saved_tmpdir = std::getenv("TMPDIR");
  std::string saved = saved_tmpdir ? saved_tmpdir : "";
  ::setenv("TMPDIR", "/nonexistent/gantrove-test", 1);
  reply = parse_reply(round_trip(blocked.port, upload("b", "abc")));
  if (saved_tmpdir) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
  EXPECT_EQ(reply.status, "507 Insufficient Storage");
  EXPECT_EQ(reply.body, "Could not open local OBS storage");

  TestServer poisoned;
  // A poisoned audio store makes uploads fail with their own message and downloads report the
  // sound as unavailable.
  poisoned.state->audio.poison();
  reply = parse_reply(round_trip(poisoned.port, upload("a", "abc")));
  EXPECT_EQ(reply.status, "415 Unsupported Media Type");
  EXPECT_EQ(reply.body, "Sound output cache is unavailable.");
  EXPECT_EQ(parse_reply(round_trip(poisoned.port, "GET /audio/a HTTP/1.1\r\n\r\n")).body, "Sound unavailable");
  EXPECT_EQ(leftover_uploads(), 0);
}

TEST(OverlayServer, ARefusedUploadStillReachesTheClientWhileItsBodyIsUnread) {
  auto& server = shared_server();
  // The client sends a large body the server never reads; it must still read the reply.
  int fd = connect_to(server.port);
  ASSERT_GE(fd, 0);
  send_text(fd, with_host("POST /cache-audio/big HTTP/1.1\r\nOrigin: http://evil.example\r\n"
                          "Content-Length: 400000\r\n\r\n", server.port));
  std::string chunk(400000, 'x');
  // The body is sent from its own thread because the server never reads it. Once the socket
  // buffers fill, sending blocks, so the reply has to be read at the same time.
  std::thread sender([&] { send_text(fd, chunk); });
  Reply reply = parse_reply(read_from(fd));
  // The join returns only when sending has finished or has failed after the server closed the
  // connection.
  sender.join();
  ::close(fd);
  EXPECT_EQ(reply.status, "403 Forbidden");
  EXPECT_EQ(reply.body, "Forbidden");
}

TEST(OverlayServer, TheTestToneIsTheSameFixedWaveOnEveryRequest) {
  auto& server = shared_server();
  Reply first = parse_reply(round_trip(server.port, "GET /test-sound.wav HTTP/1.1\r\n\r\n"));
  Reply second = parse_reply(round_trip(server.port, "GET /test-sound.wav?x HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(first.status, "200 OK");
  EXPECT_NE(first.head.find("Content-Type: audio/wav\r\nContent-Length: 5376\r\n"), std::string::npos);
  ASSERT_EQ(first.body.size(), 5376u);
  EXPECT_EQ(first.body, second.body);

  const std::string& wav = first.body;
  // Little-endian readers for the WAV header fields and samples.
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(wav[at + i]);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(wav[at]) | (static_cast<unsigned char>(wav[at + 1]) << 8));
  };
  // Expected header: a RIFF size of total minus 8, a 16-byte PCM format chunk with one channel,
  // 8000 samples and 16000 bytes per second, 2-byte blocks of 16 bits, and a data chunk filling
  // the rest after the 44-byte header.
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), 5368u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u16(20), 1);
  EXPECT_EQ(u16(22), 1);
  EXPECT_EQ(u32(24), 8000u);
  EXPECT_EQ(u32(28), 16000u);
  EXPECT_EQ(u16(32), 2);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 5332u);

  int peak = 0, crossings = 0, previous = 0;
  // The 5332 data bytes hold 2666 samples. Each sample must equal the truncated sine computed
  // here, so every byte of the wave is fixed.
  for (int i = 0; i < 2666; ++i) {
    int sample = static_cast<std::int16_t>(u16(44 + 2 * i));
    double expected = std::trunc(std::sin((i * 4146.9023027385265) / 8000) * 8191.75);
    ASSERT_EQ(sample, static_cast<int>(expected)) << "sample " << i;
    peak = std::max(peak, std::abs(sample));
    if (i > 0 && ((previous < 0) != (sample < 0))) ++crossings;
    previous = sample;
  }
  EXPECT_EQ(static_cast<std::int16_t>(u16(44)), 0);
  EXPECT_GE(peak, 8180);
  EXPECT_LE(peak, 8191);
  // 660 Hz over 0.33325 s: about 220 periods, two sign changes each.
  EXPECT_NEAR(crossings, 440, 2);
  // The route serves exactly what test_tone_wav returns, with nothing added.
  EXPECT_EQ(test_tone_wav(), wav);
}

TEST(OverlayServer, ASecondServerOnATakenPortReportsAndRecordsNoPort) {
  auto& server = shared_server();
  auto state = std::make_shared<OverlayServerState>(unique_temp("gantrove-test-store"));
  ::testing::internal::CaptureStderr();
  auto options = test_options();
  options.port = server.port;
  start_overlay_server_on(state, options);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("Could not start Gantrove's local overlay server: ")) << err;
  EXPECT_TRUE(err.ends_with("\n"));
  EXPECT_FALSE(state->port.lock()->has_value());
}

namespace {

std::vector<int> accept_thread_ids() {
  // Accept threads are found by their task name. Servers started earlier in the process carry the
  // same name, so callers compare against a list taken beforehand.
  std::vector<int> ids;
  for (auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "gantrove-ovsrv") ids.push_back(std::stoi(task.path().filename().string()));
  }
  return ids;
}

long cpu_ticks(int tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string field;
  long utime = 0, stime = 0;
  // Fields 14 and 15 of a task's stat file are its user and system CPU time in clock ticks.
  // Splitting on whitespace works here because the thread name contains no spaces.
  for (int i = 1; i <= 15 && stat >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

}  // namespace

TEST(OverlayServer, OutOfDescriptorsTheAcceptLoopWaitsAndThenServesThePendingConnection) {
  auto before = accept_thread_ids();
  TestServer server;
  // The accept thread names itself once it runs.
  int tid = 0;
  ASSERT_TRUE(gantrove::test::eventually([&] {
    for (int id : accept_thread_ids())
      if (std::find(before.begin(), before.end(), id) == before.end()) tid = id;
    return tid != 0;
  }));

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  long ticks_before = cpu_ticks(tid);
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit none = saved;
  none.rlim_cur = 0;  // no new descriptor can be made, so accepting fails with EMFILE
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  // The client socket was made before the limit dropped, so connecting needs no new descriptor.
  // The connection waits in the listen backlog while the server cannot accept it.
  int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ::setrlimit(RLIMIT_NOFILE, &saved);
  long ticks_spent = cpu_ticks(tid) - ticks_before;
  ASSERT_EQ(connected, 0);
  // A loop that retried at once would have used most of that second (100 ticks).
  EXPECT_LT(ticks_spent, 20);

  // Once the limit is back, the connection left pending during the wait must be served normally.
  send_text(fd, with_host("GET /nowhere HTTP/1.1\r\n\r\n", server.port));
  ::shutdown(fd, SHUT_WR);
  EXPECT_EQ(parse_reply(read_from(fd)).body, "Not found");
  ::close(fd);
}

TEST(OverlayServer, ADownloadDuringReuploadsOfItsIdIsNeverMixedFromTwoFiles) {
  TestServer server;
  // Two versions of one id whose sizes differ: a download must serve one of them whole, with
  // the length its head announced.
  const std::string big(256 * 1024, 'b'), small(16, 's');
  ASSERT_EQ(parse_reply(round_trip(server.port, upload("flip", big))).status, "204 No Content");
  std::atomic<bool> done{false};
  // Uploads alternate between the two sizes, so a download mixing two files would match neither.
  // The uploader stops early once all downloaders have finished.
  std::thread uploader([&] {
    for (int i = 0; i < 2000 && !done; ++i)
      round_trip(server.port, upload("flip", i % 2 ? big : small));
  });
  std::atomic<int> mixed{0};
  std::vector<std::thread> downloaders;
  for (int t = 0; t < 4; ++t)
    downloaders.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        Reply reply = parse_reply(round_trip(server.port, "GET /audio/flip HTTP/1.1\r\n\r\n"));
        // Any body that is neither version whole counts as mixed, including a short read.
        if (reply.body != big && reply.body != small) ++mixed;
      }
    });
  for (auto& d : downloaders) d.join();
  done = true;
  uploader.join();
  EXPECT_EQ(mixed, 0);
}
