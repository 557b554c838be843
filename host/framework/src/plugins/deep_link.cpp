/*
 * Collects link schemes from the "desktop" → "schemes" list of the "deep-link" plugin options;
 * entries that are not strings are skipped. At initialization it looks through the command line
 * for a link. A link counts when it starts with one of those schemes followed by "://". An
 * accepted link becomes the current link and is sent to pages as an event carrying a one-element
 * JSON array. The "get_current" command answers with that array, or null while no link was
 * accepted.
 */
#include "quill/framework/plugins/deep_link.hpp"

#include "../report.hpp"
#include "quill/framework/app.hpp"
#include "quill/framework/url.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace quill::fw {

Result<void> DeepLinkPlugin::initialize(App& app) {
  m_app = &app;
  const auto& options = app.config().plugins;
  if (const auto it = options.find("deep-link"); it != options.end()) {
    const auto schemes = it->value("desktop", nlohmann::json::object()).value("schemes", nlohmann::json::array());
    for (const auto& scheme : schemes)
      if (scheme.is_string()) m_schemes.push_back(scheme.get<std::string>());
  }
  const auto& args = app.args();
  // The scan starts at the second argument and stops at the first link that is accepted.
  for (std::size_t i = 1; i < args.size(); ++i)
    if (accept(args[i])) break;
  return {};
}

bool DeepLinkPlugin::accept(const std::string& link) {
  for (const auto& scheme : m_schemes) {
    if (!link.starts_with(scheme + "://")) continue;
    std::string payload;
    try {
      payload = nlohmann::json(std::vector<std::string>{link}).dump();
    } catch (const nlohmann::json::type_error&) {
      // Not UTF-8: no page could take it. The log shows no query or fragment (tokens).
      std::fprintf(stderr, "Quillorbit: dropped a deep link that is not valid UTF-8: %s\n",
                   log_literal(without_query_and_fragment(link)).c_str());
      return false;
    }
    // The current link is replaced only after its payload was built, so a dropped link leaves the
    // previous one in place.
    m_current = std::vector<std::string>{link};
    m_app->emit(std::string(deep_link_event), std::move(payload));
    return true;
  }
  return false;
}

bool DeepLinkPlugin::handle(std::string_view command, Invoke& call) {
  if (command != "get_current") return false;
  call.responder().resolve(m_current ? nlohmann::json(*m_current) : nlohmann::json());
  return true;
}

} // namespace quill::fw
