#include "lib/auth_session.hpp"

#include "lib/not_implemented.hpp"

namespace quill {

// Placeholders: the session file is not written yet.

fw::Result<void> auth_session_save(fw::App&, std::string) { return not_implemented("auth_session_save"); }

fw::Result<std::optional<std::string>> auth_session_load(fw::App&) { return not_implemented("auth_session_load"); }

fw::Result<void> auth_session_clear(fw::App&) { return not_implemented("auth_session_clear"); }

} // namespace quill
