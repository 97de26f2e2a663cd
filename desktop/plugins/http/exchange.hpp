// One request of a page, from "fetch_send" to the last piece of its body. The transfer runs on a
// thread of its own; the page's calls answer from whatever thread has their answer.
#pragma once

#include "common/curl.hpp"
#include "desktop/core.hpp"
#include "request.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace gantrove::desktop::plugins::http {

class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  using Clock = std::chrono::steady_clock;

  Exchange(std::uint32_t rid, Request request, ScopeCheck in_scope);

  // fetch_send: starts the transfer; `answer` gets the response head or the failure.
  void send(std::shared_ptr<Responder> answer);
  // fetch_read_body: `answer` gets the next piece as soon as there is one.
  void read(std::shared_ptr<Responder> answer);
  // fetch_cancel, fetch_cancel_body: stops everything; waiting calls are rejected.
  void cancel();

  // The page has had the whole outcome (the last piece, the failure or the cancel).
  bool over() const;
  // When the page last called about this request.
  Clock::time_point last_touched() const;

  // Called on the transfer thread by a hop (exchange.cpp).
  struct Head {
    long status = 0;
    std::string reason;
    std::string url;
    std::vector<Header> headers;
  };
  void publish_head(Head head);
  // Takes the piece unless the buffer is full; false means "pause and offer it again later".
  bool offer_body(std::string_view piece);
  // The page has read enough for a paused transfer to go on.
  bool take_resume();
  bool cancelled() const;

 private:
  void run();
  void finish();
  void fail(std::string message);
  static Json piece(std::string data, bool done);

  const std::uint32_t rid_;
  Request request_;  // the transfer thread's alone once sent
  const ScopeCheck in_scope_;
  curl::Driver driver_;

  mutable std::mutex mutex_;
  bool sent_ = false, head_ready_ = false, body_done_ = false, over_ = false, cancelled_ = false;
  bool paused_ = false, resume_ = false;
  std::optional<std::string> failure_;
  std::string buffered_;
  std::shared_ptr<Responder> head_waiter_, reader_;
  Clock::time_point touched_ = Clock::now();
};

}  // namespace gantrove::desktop::plugins::http
