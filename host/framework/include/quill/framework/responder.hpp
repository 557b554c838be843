#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace quill::fw {

/// Settles one page call exactly once: later settles are ignored. Copies
/// share the call. Safe from any thread; the answer reaches the page from
/// the main thread.
class Responder {
public:
  using Deliver = std::function<void(std::string reply)>; // safe from any thread

  Responder() = default;
  explicit Responder(Deliver deliver);

  void resolve(const nlohmann::json& value) const;
  void reject(const std::string& text) const;
  bool settled() const;

private:
  struct Shared {
    std::atomic<bool> settled{false};
    Deliver deliver;
  };
  bool claim() const;
  std::shared_ptr<Shared> m_shared;
};

} // namespace quill::fw
