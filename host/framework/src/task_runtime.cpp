#include "quill/framework/task_runtime.hpp"

#include "report.hpp"

namespace quill::fw {

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking_threads)
    : m_workers(workers), m_blocking(blocking_threads) {}

TaskRuntime::~TaskRuntime() { shutdown(); }

void TaskRuntime::spawn(std::function<void()> task) {
  asio::post(m_workers, [task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      report_failure("a task", e.what());
    } catch (...) {
      report_failure("a task", "unknown exception");
    }
  });
}

void TaskRuntime::shutdown() {
  m_workers.stop();
  m_blocking.stop();
  m_workers.join();
  m_blocking.join();
}

} // namespace quill::fw
