#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quill::fw {

/// The failure half of a Result: a text meant for a person (or for the page).
struct Error {
  std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

/// Expected failures travel as values; exceptions are kept for bugs.
template <class T>
class [[nodiscard]] Result {
public:
  Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_value(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_value.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_value); }
  const T& value() const& { return std::get<0>(m_value); }
  T&& value() && { return std::get<0>(std::move(m_value)); }
  const std::string& error() const { return std::get<1>(m_value).message; }

private:
  std::variant<T, Error> m_value;
};

template <>
class [[nodiscard]] Result<void> {
public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)) {}

  bool ok() const { return !m_error; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return m_error->message; }

private:
  std::optional<Error> m_error;
};

} // namespace quill::fw
