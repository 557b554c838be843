#pragma once

#include "quill/framework/result.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <exception>
#include <functional>
#include <future>
#include <string>
#include <type_traits>

namespace quill::fw {

/// Asynchronous tasks and a separate pool for blocking work (files, network).
/// Everything here is safe from any thread. Results reach the main thread
/// through `App::post`.
class TaskRuntime {
public:
  TaskRuntime(std::size_t workers, std::size_t blocking_threads);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  /// Starts `task` on a worker; nobody keeps a handle to it. An exception
  /// that escapes it is reported on standard error.
  void spawn(std::function<void()> task);

  /// Runs `work` on the blocking pool and waits for it. A failure of the work
  /// itself (an exception, or the pool shutting down) becomes an error.
  template <class F>
  auto blocking(F work) -> Result<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    std::packaged_task<R()> task(std::move(work));
    auto future = task.get_future();
    asio::post(m_blocking, std::move(task));
    try {
      if constexpr (std::is_void_v<R>) {
        future.get();
        return {};
      } else {
        return future.get();
      }
    } catch (const std::exception& e) {
      return make_error(std::string("task failed: ") + e.what());
    } catch (...) {
      return make_error("task failed");
    }
  }

  /// Stops taking work and waits for running tasks to end.
  void shutdown();

private:
  asio::thread_pool m_workers;
  asio::thread_pool m_blocking;
};

} // namespace quill::fw
