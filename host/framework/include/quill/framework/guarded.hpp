#pragma once

#include "quill/framework/result.hpp"

#include <exception>
#include <mutex>
#include <utility>

namespace quill::fw {

/// The text a command answers when it finds its state lock poisoned.
inline constexpr std::string_view poisoned_lock_text = "poisoned lock: another task failed inside";

/// A value behind a mutex that remembers whether an exception ever unwound
/// through a holder of its lock: the value may then be half-changed, so later
/// lockers get an error instead of the value.
template <class T>
class Guarded {
public:
  class Guard {
  public:
    Guard(Guard&& other) noexcept
        : m_owner(std::exchange(other.m_owner, nullptr)), m_lock(std::move(other.m_lock)),
          m_exceptions(other.m_exceptions) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (m_owner != nullptr && std::uncaught_exceptions() > m_exceptions) m_owner->m_poisoned = true;
    }

    T& operator*() const { return m_owner->m_value; }
    T* operator->() const { return &m_owner->m_value; }

  private:
    friend class Guarded;
    explicit Guard(Guarded& owner)
        : m_owner(&owner), m_lock(owner.m_mutex), m_exceptions(std::uncaught_exceptions()) {}

    Guarded* m_owner;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
  };

  Guarded() = default;
  explicit Guarded(T value) : m_value(std::move(value)) {}

  /// Safe from any thread. Fails with `poisoned_lock_text` once poisoned.
  Result<Guard> lock() {
    Guard guard(*this);
    if (m_poisoned) return make_error(std::string(poisoned_lock_text));
    return guard;
  }

  /// Safe from any thread.
  bool is_poisoned() {
    std::lock_guard lock(m_mutex);
    return m_poisoned;
  }

private:
  std::mutex m_mutex;
  T m_value{};
  bool m_poisoned = false; // guarded by m_mutex
};

} // namespace quill::fw
