// The one error type of the TikTok LIVE client: 22 kinds in a fixed order, each shown as one line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace gantrove::live {

// Failures of the platform libraries, kept with their own description.
struct HttpFailure {
  std::string description;  // the HTTP client's wording; names the failed step and the URL
};

struct WebSocketFailure {
  std::string description;  // the WebSocket library's wording
};

struct ProtobufFailure {
  struct Context {
    std::string message;
    std::string field;
  };
  std::vector<Context> contexts;  // in the order recorded
  std::string description;        // the codec's description of the fault
};

struct JsonFailure {
  std::string message;
  std::optional<std::size_t> line;    // set together with column when the reader knows a position
  std::optional<std::size_t> column;
};

struct IoFailure {
  std::error_code code;
};

namespace error {
struct Http { HttpFailure failure; };
struct WebSocket { WebSocketFailure failure; };
struct Protobuf { ProtobufFailure failure; };
struct Json { JsonFailure failure; };
struct Io { IoFailure failure; };
struct UserNotFound { std::string username; };
struct HostNotOnline { std::string detail; };
struct RoomIdMissing {};
struct ApiError { std::int64_t status_code = 0; };
struct Blocked { std::string detail; };
struct AgeRestricted { std::string detail; };
struct SessionRequired { std::string detail; };
struct DeviceBlocked {};
struct Proxy { std::string detail; };
struct InvalidResponse { std::string detail; };
struct ConnectionClosed {};
struct InvalidUrl { std::string detail; };
struct Decode { std::string detail; };
struct ProfilePrivate { std::string username; };
struct ProfileNotFound { std::string username; };
struct ProfileScrape { std::string detail; };
struct ProfileFetch { std::int64_t status_code = 0; };
}  // namespace error

// Declaration order of the kinds; the numeric value is the variant's index.
enum class ErrorKind : std::uint8_t {
  Http, WebSocket, Protobuf, Json, Io, UserNotFound, HostNotOnline, RoomIdMissing, ApiError,
  Blocked, AgeRestricted, SessionRequired, DeviceBlocked, Proxy, InvalidResponse,
  ConnectionClosed, InvalidUrl, Decode, ProfilePrivate, ProfileNotFound, ProfileScrape,
  ProfileFetch,
};

class LiveClientError {
 public:
  using Value = std::variant<error::Http, error::WebSocket, error::Protobuf, error::Json,
                             error::Io, error::UserNotFound, error::HostNotOnline,
                             error::RoomIdMissing, error::ApiError, error::Blocked,
                             error::AgeRestricted, error::SessionRequired, error::DeviceBlocked,
                             error::Proxy, error::InvalidResponse, error::ConnectionClosed,
                             error::InvalidUrl, error::Decode, error::ProfilePrivate,
                             error::ProfileNotFound, error::ProfileScrape, error::ProfileFetch>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  LiveClientError(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: implicit by design

  ErrorKind kind() const { return static_cast<ErrorKind>(value_.index()); }
  const Value& value() const { return value_; }
  template <class T>
  const T* get() const { return std::get_if<T>(&value_); }

  // The one-line English text shown to the user.
  std::string text() const;

 private:
  Value value_;
};

static_assert(std::variant_size_v<LiveClientError::Value> == 22);

}  // namespace gantrove::live
