#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace quill::fw {

std::string demangled_type_name(const std::type_info& type);

/// Application state, one value per type, registered before the build and
/// living until the application ends. Lookups are safe from any thread once
/// the application is built (the map no longer changes).
class StateRegistry {
public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    const auto [it, inserted] = m_values.emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) throw std::logic_error("state registered twice: " + demangled_type_name(typeid(T)));
  }

  template <class T>
  T& get() const {
    const auto it = m_values.find(std::type_index(typeid(T)));
    if (it == m_values.end()) throw std::logic_error("state not registered: " + demangled_type_name(typeid(T)));
    return *std::static_pointer_cast<T>(it->second);
  }

  template <class T>
  bool contains() const {
    return m_values.contains(std::type_index(typeid(T)));
  }

private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

} // namespace quill::fw
