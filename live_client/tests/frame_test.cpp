/*
 * Checks the client's outgoing frame builders and the push-frame, response and gzip decoders.
 * Heartbeat, enter-room and ack frames are compared byte for byte against fixed tables, and
 * invalid room ids must fail with the exact parse message. A push frame is encoded with the pbw
 * writer's help, compared to a hand-built expectation and decoded back. Malformed protobuf input
 * must fail with an error text that names the field path. Gzip inflation is checked against
 * corruption, truncation, a bad header and an output size limit.
 */
#include "live_client/websocket/frame.hpp"

#include "pb_writer.hpp"
#include "push_frames.hpp"

#include <gtest/gtest.h>

using namespace gantrove::live;
using namespace gantrove::live::websocket;

namespace {

// Each int in the list becomes one byte, so the cases can be written as byte tables.
Bytes hex(std::initializer_list<int> raw) { return Bytes(raw.begin(), raw.end()); }

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Joins the parts in the given order into one buffer, so a frame can be written as fixed bytes
// around literal text.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(ClientFrames, ExactBytes) {
  // Shared tail of both enter-room cases, so the two tables differ only in their room-id part.
  const Bytes audience = cat({hex({0x20, 0x0C, 0x2A, 0x08}), text_bytes("audience"), hex({0x4A, 0x01, 0x30})});
  struct Case {
    const char* what;
    std::expected<Bytes, LiveClientError> frame;
    Bytes expected;
  } cases[] = {
      {"heartbeat 1", heartbeat_frame("1"),
       hex({0x32, 0x02, 0x70, 0x62, 0x3A, 0x02, 0x68, 0x62, 0x42, 0x02, 0x08, 0x01})},
      {"heartbeat +1", heartbeat_frame("+1"),
       hex({0x32, 0x02, 0x70, 0x62, 0x3A, 0x02, 0x68, 0x62, 0x42, 0x02, 0x08, 0x01})},
      {"heartbeat 0", heartbeat_frame("0"), hex({0x32, 0x02, 0x70, 0x62, 0x3A, 0x02, 0x68, 0x62})},
      {"heartbeat max", heartbeat_frame("18446744073709551615"),
       cat({hex({0x32, 0x02, 0x70, 0x62, 0x3A, 0x02, 0x68, 0x62, 0x42, 0x0B, 0x08}),
            hex({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})})},
      {"enter room 1", enter_room_frame("1"),
       cat({hex({0x32, 0x02, 0x70, 0x62, 0x3A, 0x0D}), text_bytes("im_enter_room"),
            hex({0x42, 0x11, 0x08, 0x01}), audience})},
      {"enter room 0", enter_room_frame("0"),
       cat({hex({0x32, 0x02, 0x70, 0x62, 0x3A, 0x0D}), text_bytes("im_enter_room"), hex({0x42, 0x0F}),
            audience})},
      {"ack", ack_frame(5, "x"),
       hex({0x10, 0x05, 0x32, 0x02, 0x70, 0x62, 0x3A, 0x03, 0x61, 0x63, 0x6B, 0x42, 0x01, 0x78})},
  };
  // ASSERT rather than EXPECT: dereferencing a failed expected on the next line would be invalid.
  for (const auto& c : cases) {
    ASSERT_TRUE(c.frame) << c.what << ": " << c.frame.error().text();
    EXPECT_EQ(*c.frame, c.expected) << c.what;
  }
}

// Every bad id must fail both builders with the same text; "18446744073709551616" is one past the
// largest u64, and "99999999999999999999x" shows the overflow being reported before the trailing
// non-digit.
TEST(ClientFrames, RoomIdsThatAreNotU64) {
  const std::pair<const char*, const char*> cases[] = {
      {"-1", "invalid digit found in string"},
      {"1a", "invalid digit found in string"},
      {" 1", "invalid digit found in string"},
      {"+", "invalid digit found in string"},
      {"", "cannot parse integer from empty string"},
      {"18446744073709551616", "number too large to fit in target type"},
      {"99999999999999999999x", "number too large to fit in target type"},
  };
  for (auto [room_id, reason] : cases) {
    const std::string expected = std::string("invalid response: room_id parse u64: ") + reason;
    auto hb = heartbeat_frame(room_id);
    auto enter = enter_room_frame(room_id);
    ASSERT_FALSE(hb) << room_id;
    ASSERT_FALSE(enter) << room_id;
    EXPECT_EQ(hb.error().text(), expected) << room_id;
    EXPECT_EQ(enter.error().text(), expected) << room_id;
  }
}

TEST(PushFrame, EncodesExactlyAndDecodesBack) {
  WebcastPushFrame frame;
  // The negative value is written as its 64-bit two's complement, which is why the expectation
  // below uses UINT64_MAX.
  frame.seq_id = -1;  // ten bytes on the wire
  frame.log_id = 300;
  frame.method = 7;
  frame.headers = {{"b", "2"}, {"a", ""}, {"", "z"}};
  frame.payload_encoding = "pb";
  frame.payload_type = "msg";
  frame.payload = {0x00, 0xFF};
  const Bytes bytes = frame.encode();
  const Bytes expected =
      pbw::W()
          .u(1, UINT64_MAX)
          .u(2, 300)
          .u(4, 7)
          .m(5, pbw::W().s(2, "z"))  // entries in key order; empty keys and values left out
          .m(5, pbw::W().s(1, "a"))
          .m(5, pbw::W().s(1, "b").s(2, "2"))
          .s(6, "pb")
          .s(7, "msg")
          .s(8, std::string_view("\x00\xFF", 2))
          .b;
  EXPECT_EQ(bytes, expected);
  // Capacity equal to size means encode sized its buffer once instead of growing it.
  EXPECT_EQ(bytes.capacity(), bytes.size()) << "one allocation of the final size";

  auto back = decode_push_frame(bytes);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->seq_id, -1);
  EXPECT_EQ(back->log_id, 300);
  EXPECT_EQ(back->headers, frame.headers);
  EXPECT_EQ(back->payload_type, "msg");
  EXPECT_EQ(back->payload, frame.payload);

  // Empty input is a valid message whose fields all keep their defaults, not an error.
  auto empty = decode_push_frame({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->payload_type, "");
  EXPECT_TRUE(empty->payload.empty());
}

TEST(PushFrame, DecodingRules) {
  using pbw::W;
  // A later map entry with the same key replaces the earlier; unknown fields are skipped.
  auto f = decode_push_frame(W().m(5, W().s(1, "k").s(2, "old")).m(5, W().s(1, "k").s(2, "new")).u(99, 1).span());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->headers.at("k"), "new");

  // Each fault must fail the whole decode, and the text carries the message and field where
  // decoding stopped.
  struct Case {
    const char* what;
    W bytes;
    const char* text;
  } faults[] = {
      {"header value not UTF-8", W().m(5, W().s(1, "k").s(2, "\xFF")),
       "protobuf decode: failed to decode Protobuf message: WebcastPushFrame.headers: invalid string value: data is not UTF-8 encoded"},
      {"unused field with the wrong wire type", W().s(3, "x"),
       "protobuf decode: failed to decode Protobuf message: WebcastPushFrame.service: invalid wire type: LengthDelimited (expected Varint)"},
      {"payload past the end", W().key(8, 2).varint(5).bytes({1}),
       "protobuf decode: failed to decode Protobuf message: WebcastPushFrame.payload: buffer underflow"},
  };
  for (const auto& c : faults) {
    auto r = decode_push_frame(c.bytes.span());
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
  }
}

TEST(PushResponse, MessagesInOrderAndFaultsAnywhereFailTheWhole) {
  using pbw::W;
  // Besides type, payload and id, the message carries further fields; decoding must succeed, and
  // these values drive the is_history check below.
  const W message_with_extras = W().s(1, "WebcastChatMessage").s(2, "\x08\x01").u(3, 9).u(6, 1).u(7, 5).s(20, "x");
  auto ok = decode_response(W().m(1, message_with_extras)
                                .m(1, W().s(1, "Second"))
                                .s(5, "ext")
                                .u(9, 1)
                                .m(7, W().s(1, "a").s(2, "b"))
                                .span());
  ASSERT_TRUE(ok) << ok.error().text();
  ASSERT_EQ(ok->messages.size(), 2u);
  EXPECT_EQ(ok->messages[0].type, "WebcastChatMessage");
  EXPECT_EQ(ok->messages[0].payload, (Bytes{0x08, 0x01}));
  EXPECT_EQ(ok->messages[0].msg_id, 9);
  EXPECT_TRUE(ok->messages[0].is_history);
  EXPECT_EQ(ok->messages[1].type, "Second");
  EXPECT_EQ(ok->internal_ext, "ext");
  EXPECT_TRUE(ok->needs_ack);
  EXPECT_EQ(ok->route_params_map.at("a"), "b");

  // A fault in any part fails the whole response: an unused field, the second of two messages, or
  // a message whose declared length is shorter than its content.
  struct Case {
    const char* what;
    W bytes;
    const char* text;
  } faults[] = {
      {"unused cursor not UTF-8", W().m(1, W().s(1, "WebcastChatMessage")).s(2, "\xC0"),
       "protobuf decode: failed to decode Protobuf message: WebcastResponse.cursor: invalid string value: data is not UTF-8 encoded"},
      {"second message broken", W().m(1, W().s(1, "A")).m(1, W().u(4, 1).key(4, 2)),
       "protobuf decode: failed to decode Protobuf message: WebcastMessage.msg_type: WebcastResponse.messages: invalid wire type: LengthDelimited (expected Varint)"},
      {"message body shorter than its last field", W().m_len(1, 2, W().s(1, "AB")),
       "protobuf decode: failed to decode Protobuf message: WebcastResponse.messages: delimited length exceeded"},
  };
  for (const auto& c : faults) {
    auto r = decode_response(c.bytes.span());
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
  }
}

TEST(Gzip, InflatesOneStreamAndRefusesBrokenOrOversizedOnes) {
  // 100000 copies of 'a' plus "tail" make 100004 bytes, so a limit of size minus one is 100003, as
  // the error text below shows.
  const Bytes plain = text_bytes(std::string(100000, 'a') + "tail");
  const Bytes packed = gantrove::test::gzip(plain);
  auto ok = inflate_gzip(packed);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(*ok, plain);

  // Trailing bytes after a complete stream are accepted, unlike the truncated and corrupted copies
  // below.
  Bytes trailing = packed;
  trailing.push_back(0x00);
  EXPECT_TRUE(inflate_gzip(trailing)) << "bytes after the stream's end are ignored";

  Bytes corrupt = packed;
  corrupt[corrupt.size() - 6] ^= 0xFF;  // inside the CRC-32
  // Cutting the last 4 bytes leaves the stream without its final trailer bytes.
  Bytes truncated(packed.begin(), packed.end() - 4);
  Bytes bad_header = packed;
  bad_header[2] = 0x07;  // not deflate
  for (const Bytes* broken : {&corrupt, &truncated, &bad_header}) {
    auto r = inflate_gzip(*broken);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Decode);
    EXPECT_TRUE(r.error().text().starts_with("decode: gzip: ")) << r.error().text();
  }
  // The limit is inclusive: 100003 fails while 100004 passes.
  auto over = inflate_gzip(packed, plain.size() - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "decode: gzip: inflated payload larger than 100003 bytes");
  EXPECT_TRUE(inflate_gzip(packed, plain.size())) << "exactly the limit is allowed";
}
