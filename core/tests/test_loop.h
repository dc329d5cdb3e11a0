// Helpers for tests that drive asynchronous engine code on a private io_context.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include "temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <unistd.h>

namespace vorsel::testing {

// Runs `io` until `done()` holds or `limit` passes; fails the test on the time-out.
template <class Pred>
bool runUntil(boost::asio::io_context& io, Pred done,
              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  io.restart();
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "timed out waiting on the loop";
      return false;
    }
    io.run_for(std::chrono::milliseconds(5));
    io.restart();
  }
  return true;
}

// Runs `f` as one task on `io` and hands back its result, or rethrows its exception.
template <class F>
auto runOnLoop(boost::asio::io_context& io, F f) -> decltype(f()) {
  using R = decltype(f());
  std::exception_ptr error;
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
  boost::asio::post(io, [&] {
    try {
      if constexpr (std::is_void_v<R>) {
        f();
      } else {
        result.emplace(f());
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  });
  runUntil(io, [&] { return done; });
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<R>) return std::move(*result);
}

// Starts an asynchronous call whose completion takes one value and waits for that value.
template <class T, class Start>
T await(boost::asio::io_context& io, Start start) {
  std::optional<T> result;
  start([&](T value) { result.emplace(std::move(value)); });
  runUntil(io, [&] { return result.has_value(); });
  return std::move(*result);
}

}  // namespace vorsel::testing
