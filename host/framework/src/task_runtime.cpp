#include "quill/framework/task_runtime.hpp"

#include "report.hpp"

namespace quill::fw {

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking_threads)
    : m_workers(workers), m_blocking(blocking_threads) {}

TaskRuntime::~TaskRuntime() { shutdown(); }

void TaskRuntime::spawn(std::function<void()> task) {
  asio::post(m_workers, [task = std::move(task)] { guarded("a task", task); });
}

void TaskRuntime::shutdown() {
  // A task may be waiting for its blocking work: that pool runs on until the tasks ended.
  m_workers.stop();
  m_workers.join();
  m_blocking.stop();
  m_blocking.join();
}

} // namespace quill::fw
