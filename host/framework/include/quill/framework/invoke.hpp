#pragma once

#include "quill/framework/responder.hpp"
#include "quill/framework/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quill::fw {

class App;
class Window;

/// One page command as the handlers receive it. Movable into a task: every
/// member may be read from any thread.
class Invoke {
public:
  /// `unreadable`: keys of `args` whose text the page sent broken (a lone
  /// surrogate); reading one fails.
  Invoke(App& app, std::shared_ptr<Window> window, std::string command, nlohmann::json args,
         std::optional<std::vector<std::uint8_t>> bytes, Responder responder, std::string page_url = {},
         std::vector<std::string> unreadable = {});

  const std::string& command() const { return m_command; }
  App& app() const { return *m_app; }
  const std::shared_ptr<Window>& window() const { return m_window; }
  const Responder& responder() const { return m_responder; }
  /// The arguments object; null when the page sent a bytes payload.
  const nlohmann::json& args() const { return m_args; }
  bool has_bytes_payload() const { return m_bytes.has_value(); }
  /// The address of the calling window's document when the call was made.
  const std::string& page_url() const { return m_page_url; }

  /// Reads the argument `key` with `reader` (json -> Result<T>); failures
  /// carry the page's argument-error text.
  template <class Reader>
  auto arg(std::string_view key, Reader&& reader) const -> decltype(reader(std::declval<const nlohmann::json&>())) {
    if (m_bytes)
      return make_error(arg_error(key, "command " + m_command + " expected a value for key " + std::string(key) +
                                           " but the IPC call used a bytes payload"));
    const auto it = m_args.is_object() ? m_args.find(key) : m_args.end();
    if (it == m_args.end())
      return make_error(arg_error(key, "command " + m_command + " missing required key " + std::string(key)));
    for (const auto& broken : m_unreadable)
      if (broken == key) return make_error(arg_error(key, "lone surrogate in hex escape"));
    auto value = reader(*it);
    if (!value) return make_error(arg_error(key, value.error()));
    return value;
  }

  /// "invalid args `key` for command `name`: detail"
  std::string arg_error(std::string_view key, std::string_view detail) const;

private:
  App* m_app;
  std::shared_ptr<Window> m_window;
  std::string m_command;
  nlohmann::json m_args;
  std::optional<std::vector<std::uint8_t>> m_bytes;
  Responder m_responder;
  std::string m_page_url;
  std::vector<std::string> m_unreadable;
};

/// One argument of a command: its key in the page's object and its reader
/// (json -> Result<T>).
template <class Reader>
struct ArgKey {
  std::string_view key;
  Reader read;
};

template <class Reader>
ArgKey(std::string_view, Reader) -> ArgKey<Reader>;

/// The type that `Reader` reads.
template <class Reader>
using ArgValue = std::decay_t<decltype(std::declval<Reader&>()(std::declval<const nlohmann::json&>()).value())>;

/// Reads the arguments `keys` of `call` in the order given and stops at the
/// first that cannot be read, whose error is then the result.
// GCC 12 at -O2 warns that the optionals below may be used uninitialised (GCC bug 80635, a false
// positive for std::optional); drop the pragma once the oldest supported GCC has the fix.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <class... Readers>
Result<std::tuple<ArgValue<Readers>...>> read_args(const Invoke& call, const ArgKey<Readers>&... keys) {
  std::optional<Error> failed;
  [[maybe_unused]] auto read_one = [&]<class Reader>(const ArgKey<Reader>& key) {
    if (failed) return std::optional<ArgValue<Reader>>();
    auto value = call.arg(key.key, key.read);
    if (!value) {
      failed = make_error(value.error());
      return std::optional<ArgValue<Reader>>();
    }
    return std::optional<ArgValue<Reader>>(std::move(value).value());
  };
  // A braced list is evaluated left to right: the keys are read in order.
  std::tuple<std::optional<ArgValue<Readers>>...> values{read_one(keys)...};
  if (failed) return std::move(*failed);
  return std::apply([](auto&... value) { return std::make_tuple(std::move(*value)...); }, values);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace quill::fw
