// Helpers of the push connection's network steps: time limits, error codes without exceptions,
// HTTP status lines.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace gantrove::live {

namespace asio = boost::asio;

// Completion token that hands back the error code (as the first element of a tuple) instead of
// throwing it. A cancelled task still ends at its next wait.
inline constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// Runs `step` on the current executor; nothing when `limit` passes first. The step is then
// cancelled and waited for (its own error is discarded). T must be default-constructible.
template <class T>
asio::awaitable<std::optional<T>> within(std::chrono::milliseconds limit, asio::awaitable<T> step) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, limit);
  auto [order, failure, result, timer_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, std::move(step), asio::deferred), timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 1) {
    if (timer_error) throw boost::system::system_error(timer_error);  // the task was aborted
    co_return std::nullopt;
  }
  if (failure) std::rethrow_exception(failure);
  co_return std::move(result);
}

// "403 Forbidden": the code, a space and the standard reason phrase, or "<unknown status code>".
std::string status_text(unsigned code);

}  // namespace gantrove::live
