/*
 * Lets pages open URLs and reveal files through the backend's URI opener. A URL must match one of
 * the glob patterns in the opener scope copied at initialization. A path skips that check but must
 * be absolute, and is sent as a percent-encoded file URI. The page gets a null resolve or a
 * rejection with the error text.
 */
#include "quill/framework/plugins/opener.hpp"

#include "../page_scripts.hpp"
#include "quill/framework/app.hpp"
#include "quill/framework/capability.hpp"
#include "quill/framework/json_read.hpp"

#include <cctype>
#include <cstdio>

namespace quill::fw {
namespace {

std::string file_uri(const std::filesystem::path& path) {
  std::string uri = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

} // namespace

Result<void> OpenerPlugin::initialize(App& app) {
  m_app = &app;
  m_scope = app.context().opener_scope;
  return {};
}

std::vector<std::string> OpenerPlugin::page_scripts() const { return {opener_page_script()}; }

bool OpenerPlugin::in_scope(const std::string& url) const {
  // An entry that does not compile as a pattern is skipped, not treated as a failure.
  for (const auto& entry : m_scope)
    if (auto pattern = GlobPattern::compile(entry); pattern && pattern.value().matches(url)) return true;
  return false;
}

Result<void> OpenerPlugin::open_url(const std::string& url) {
  if (!in_scope(url)) return make_error("Not allowed to open url " + url);
  return m_app->backend().open_uri(url);
}

Result<void> OpenerPlugin::open_path(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return make_error("not an absolute path: " + folder.string());
  return m_app->backend().open_uri(file_uri(folder));
}

bool OpenerPlugin::handle(std::string_view command, Invoke& call) {
  Result<void> done;
  if (command == "open_url") {
    auto url = call.arg("url", read_string);
    done = url ? open_url(url.value()) : Result<void>(make_error(url.error()));
  } else if (command == "reveal_item_in_dir") {
    auto path = call.arg("path", read_string);
    // The item's parent folder is opened, so "/home/u/notes.txt" opens "/home/u"; a bare name has
    // an empty parent and is refused by open_path.
    done = path ? open_path(std::filesystem::path(path.value()).parent_path()) : Result<void>(make_error(path.error()));
  } else {
    return false;
  }
  if (done)
    call.responder().resolve(nullptr);
  else
    call.responder().reject(done.error());
  return true;
}

} // namespace quill::fw
