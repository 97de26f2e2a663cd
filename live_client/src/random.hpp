// The calling thread's general-purpose random generator, seeded from the operating system.
#pragma once

#include <random>

namespace gantrove::live {

inline std::mt19937_64& thread_generator() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

}  // namespace gantrove::live
