/*
 * Tests TaskRuntime. A spawned task may hand work to blocking(), which runs it on a different
 * thread and returns a Result holding either the value or the exception's message. An exception
 * that escapes a spawned task is reported on stderr, and later tasks still run.
 */
#include "quill/framework/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace quill::fw {
namespace {

TEST(TaskRuntime, BlockingWorkRunsOnTheBlockingPoolAndReportsFailure) {
  TaskRuntime runtime(1, 2);
  std::promise<std::pair<Result<int>, Result<int>>> results;
  std::thread::id task_thread, blocking_thread;
  runtime.spawn([&] {
    task_thread = std::this_thread::get_id();
    auto fine = runtime.blocking([&] {
      blocking_thread = std::this_thread::get_id();
      return 42;
    });
    auto failed = runtime.blocking([]() -> int { throw std::runtime_error("disk full"); });
    results.set_value({std::move(fine), std::move(failed)});
  });
  // The promise carries both Results out of the task, so the test thread waits until the task has
  // finished both blocking calls.
  auto [fine, failed] = results.get_future().get();
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine.value(), 42);
  EXPECT_NE(task_thread, blocking_thread);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "task failed: disk full");
}

TEST(TaskRuntime, AnEscapingExceptionDoesNotStopTheRuntime) {
  TaskRuntime runtime(1, 1);
  std::promise<void> second;
  ::testing::internal::CaptureStderr();
  runtime.spawn([] { throw std::logic_error("bug in a task"); });
  runtime.spawn([&] { second.set_value(); });
  second.get_future().get();
  runtime.shutdown();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("bug in a task"), std::string::npos);
}

} // namespace
} // namespace quill::fw
