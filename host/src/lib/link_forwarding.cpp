/*
 * Carries a sign-in link from a deep-link event, a second start or the program's own start-up to
 * the main window's page. Each source here goes through forward_link into hand_over, which builds
 * the callback script and either evaluates it at once or parks the link in the app-wide LinkInbox.
 * on_main_page_load keeps LinkInbox.page_ready current and, when a page of the web origin finishes
 * loading, takes the parked link out and hands it over again, wrapped so that it runs only once
 * the document is complete. Only one link is parked at a time: a newer one overwrites it.
 */
#include "lib/link_forwarding.hpp"

#include "lib/dispatch.hpp"
#include "lib/utf8.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/script_escape.hpp"
#include "quill/framework/url.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace quill {
namespace {

constexpr std::string_view link_prefix = "quillorbit://";

/// `value` with every text cut before its query and fragment.
nlohmann::json without_tokens(nlohmann::json value) {
  // Only strings change; numbers, booleans and null pass through as they are.
  if (value.is_string()) return std::string(fw::without_query_and_fragment(value.get<std::string>()));
  if (value.is_structured())
    for (auto& item : value) item = without_tokens(std::move(item));
  return value;
}

std::string one_line(const nlohmann::json& value) {
  // An indent of -1 gives compact single-line output, and the replace handler puts U+FFFD for
  // invalid UTF-8 instead of throwing, so logging never fails.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

/// Hands `link` to the main window's page now when it can take it; otherwise
/// keeps it. A kept link waits in the page for the document to be complete.
void hand_over(fw::App& app, std::string link, bool kept) {
  auto script = forwarding_script(link);
  // An invalid link is logged with its query and fragment cut off, so even the dropped link shows
  // no tokens.
  if (!script) {
    std::fprintf(stderr, "Quillorbit: dropped a sign-in link that is not valid UTF-8: %s\n",
                 one_line(std::string(fw::without_query_and_fragment(link))).c_str());
    return;
  }
  auto& inbox = app.state<LinkInbox>();
  const auto window = get_main_window(app);
  // Only a loaded page of our own origin may see the tokens; any other waits.
  if (window && inbox.page_ready && fw::same_origin(window->url(), context::web_origin())) {
    // kept is true only for a link replayed by on_main_page_load, which must wait for readyState
    // 'complete'.
    window->eval(kept ? when_complete(*script) : std::move(*script));
  } else {
    // Overwrites any link already waiting, so only the newest survives.
    inbox.pending = std::move(link);
  }
}

} // namespace

std::optional<std::string> forwarding_script(std::string_view link) {
  if (!is_valid_utf8(link)) return std::nullopt;
  // The guard makes the script a no-op on a page that has not defined the callback.
  return "if(window.desktopAuthCallback){window.desktopAuthCallback(" + fw::js_double_quoted(link) + ")}";
}

std::string when_complete(std::string_view script) {
  return "(function(){var run=function(){" + std::string(script) +
         "};if(document.readyState==='complete'){run()}else{window.addEventListener('load',run,{once:true})}})()";
}

std::string loggable_payload(std::string_view payload) {
  // Parsing without exceptions; a payload that is not JSON is logged as one string, which still
  // loses its query and fragment.
  auto value = nlohmann::json::parse(payload, nullptr, false);
  if (value.is_discarded()) value = std::string(payload);
  return one_line(without_tokens(std::move(value)));
}

void forward_link(fw::App& app, std::string link) { hand_over(app, std::move(link), false); }

void on_main_page_load(fw::App& app, const fw::PageLoadEvent& load) {
  auto& inbox = app.state<LinkInbox>();
  // Any other load event (a start, or a finish on another origin) clears readiness, so links
  // arriving meanwhile are parked.
  inbox.page_ready =
      load.kind == fw::PageLoadEvent::Kind::finished && fw::same_origin(load.url, context::web_origin());
  if (!inbox.page_ready || !inbox.pending) return;
  std::string link = std::move(*inbox.pending);
  // A moved-from optional still holds a value, so it is reset explicitly.
  inbox.pending.reset();
  hand_over(app, std::move(link), true);
}

void on_second_instance(fw::App& app, std::vector<std::string> args, std::string) {
  // args[0] is the second program's path; only a first argument with the link scheme is taken.
  if (args.size() < 2 || !args[1].starts_with(link_prefix)) return;
  forward_link(app, std::move(args[1]));
  if (const auto window = get_main_window(app)) window->set_focus();
}

void on_deep_link(fw::App& app, const fw::Event& event) {
  std::printf("Received deep link: %s\n", loggable_payload(event.payload).c_str());
  std::fflush(stdout);
  const auto links = nlohmann::json::parse(event.payload, nullptr, false);
  // Only the first link of the array is forwarded; anything malformed is ignored.
  if (!links.is_array() || links.empty() || !links[0].is_string()) return;
  forward_link(app, links[0].get<std::string>());
}

} // namespace quill
