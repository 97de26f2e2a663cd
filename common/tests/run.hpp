// Running the client's awaitables to completion in tests.
#pragma once

#include "common/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>

namespace gantrove::test {

// The tests talk to loopback servers only: proxies of the surrounding environment must not
// take part unless a test sets one itself.
inline const bool kProxyEnvironmentCleared = [] {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);
  }
  return true;
}();

template <class T>
T run(boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(Runtime::global().executor(), std::move(task),
                               boost::asio::use_future)
      .get();
}

}  // namespace gantrove::test
