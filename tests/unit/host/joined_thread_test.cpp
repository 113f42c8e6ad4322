// The joined thread that the shells make their configuration on: the stack it is given, and
// that the call waits for the work.

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <thread>

#include "joined_thread.h"

namespace quillane {
namespace {

// The size of the calling thread's stack, as the system reports it.
std::size_t own_stack_bytes() {
#ifdef _WIN32
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  return static_cast<std::size_t>(high - low);
#else
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) {
    return 0;
  }
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
#endif
}

TEST(JoinedThread, GivesTheWorkAStackOfTheSizeAsked) {
  // Both are more than a system gives a thread by default (1 MiB on Windows, the stack limit
  // on Linux, 8 MiB unless changed), so a thread of the default size fails at least one.
  for (const std::size_t asked : {std::size_t{8} << 20, std::size_t{24} << 20}) {
    std::optional<std::size_t> seen;
    ASSERT_TRUE(run_on_joined_thread(asked, [&] { seen = own_stack_bytes(); }));
    ASSERT_TRUE(seen.has_value());
    EXPECT_GE(*seen, asked);
    EXPECT_LT(*seen, asked + (std::size_t{1} << 20));
  }
}

TEST(JoinedThread, RunsTheWorkElsewhereAndReturnsOnlyWhenItIsDone) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id worker;
  bool finished = false;
  ASSERT_TRUE(run_on_joined_thread(std::size_t{8} << 20, [&] {
    worker = std::this_thread::get_id();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  }));
  EXPECT_TRUE(finished);
  EXPECT_NE(worker, caller);
}

}  // namespace
}  // namespace quillane
