/*
 * Tests that a Guarded value becomes poisoned only when an exception unwinds while its lock is
 * held, and that a lock taken during unrelated unwinding leaves it healthy. Once it is poisoned,
 * lock() returns a failure with a fixed message instead of a guard.
 */
#include "quill/framework/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace quill::fw {
namespace {

TEST(Guarded, ExceptionUnwindingThroughTheLockPoisonsIt) {
  Guarded<int> value(1);
  {
    auto guard = value.lock();
    ASSERT_TRUE(guard);
    *guard.value() = 2;
  }
  // A failure while not holding the lock leaves it healthy.
  try {
    throw std::runtime_error("elsewhere");
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(value.is_poisoned());

  // The throw happens in another thread while its guard is still alive, so the guard is released
  // during unwinding, and the test expects that to poison the value.
  std::thread task([&] {
    try {
      auto guard = value.lock();
      *guard.value() = 3;
      throw std::runtime_error("task failed while holding the lock");
    } catch (const std::exception&) {
    }
  });
  task.join();

  EXPECT_TRUE(value.is_poisoned());
  auto again = value.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

TEST(Guarded, LockTakenWhileAlreadyUnwindingDoesNotPoison) {
  // A clean-up that locks during another failure's unwinding completes normally.
  struct TouchOnUnwind {
    Guarded<int>& value;
    ~TouchOnUnwind() {
      if (auto guard = value.lock()) *guard.value() = 5;
    }
  };
  Guarded<int> value;
  try {
    TouchOnUnwind touch{value};
    throw std::runtime_error("unrelated failure");
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(value.is_poisoned());
  EXPECT_EQ(*value.lock().value(), 5);
}

} // namespace
} // namespace quill::fw
