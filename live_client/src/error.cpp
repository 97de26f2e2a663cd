/*
 * Turns a LiveClientError into one line of readable text by visiting its variant. Each alternative
 * gets a fixed prefix followed by its own detail, status code or user name. The JSON and Protobuf
 * failures are spelled out by two helpers: one adds the parse position, the other adds the chain
 * of message and field contexts.
 */
#include "live_client/error.hpp"

namespace gantrove::live {
namespace {

// Merges the lambdas below into one visitor, so std::visit picks a branch by the alternative's
// type. Adding an alternative to the variant without a matching lambda here stops the call from
// compiling.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

std::string json_text(const JsonFailure& f) {
  std::string out = f.message;
  if (f.line && f.column) {
    out += " at line " + std::to_string(*f.line) + " column " + std::to_string(*f.column);
  }
  return out;
}

std::string protobuf_text(const ProtobufFailure& f) {
  std::string out = "failed to decode Protobuf message: ";
  // Contexts are written in the order they are stored, each as "Message.field: ". A fault inside
  // nested messages therefore reads as a path in front of the description.
  for (const auto& c : f.contexts) out += c.message + "." + c.field + ": ";
  out += f.description;
  return out;
}

}  // namespace

// Every lambda must return std::string for std::visit to accept the visitor.
std::string LiveClientError::text() const {
  using namespace error;
  return std::visit(
      Overloaded{
          [](const Http& e) { return "http: " + e.failure.description; },
          [](const WebSocket& e) { return "websocket: " + e.failure.description; },
          [](const Protobuf& e) { return "protobuf decode: " + protobuf_text(e.failure); },
          [](const Json& e) { return "json: " + json_text(e.failure); },
          [](const Io& e) { return "io: " + e.failure.code.message(); },
          [](const UserNotFound& e) { return "user not found: " + e.username; },
          [](const HostNotOnline& e) { return "host not online: " + e.detail; },
          [](const RoomIdMissing&) { return std::string("room id missing from response"); },
          [](const ApiError& e) {
            return "tiktok api error: statusCode=" + std::to_string(e.status_code);
          },
          [](const Blocked& e) {
            return "tiktok blocked the request (ip/fingerprint, rate limit or geo block): " +
                   e.detail;
          },
          [](const AgeRestricted& e) { return "age-restricted stream: " + e.detail; },
          [](const SessionRequired& e) { return "session required: " + e.detail; },
          [](const DeviceBlocked&) {
            return std::string("device blocked \u2014 ttwid was flagged, fetch a fresh one");
          },
          [](const Proxy& e) { return "proxy: " + e.detail; },
          [](const InvalidResponse& e) { return "invalid response: " + e.detail; },
          [](const ConnectionClosed&) { return std::string("connection closed"); },
          [](const InvalidUrl& e) { return "invalid url: " + e.detail; },
          [](const Decode& e) { return "decode: " + e.detail; },
          [](const ProfilePrivate& e) { return "profile is private: @" + e.username; },
          [](const ProfileNotFound& e) { return "profile not found: @" + e.username; },
          [](const ProfileScrape& e) { return "failed to scrape profile: " + e.detail; },
          [](const ProfileFetch& e) {
            return "profile fetch error: statusCode=" + std::to_string(e.status_code);
          },
      },
      value_);
}

}  // namespace gantrove::live
