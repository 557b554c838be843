#include "lib/link_forwarding.hpp"

namespace quill {

// Placeholders: forwarding sign-in links to the page is not written yet, so a
// link that arrives now has no effect.

void on_second_instance(fw::App&, std::vector<std::string>, std::string) {}

void on_deep_link(fw::App&, const fw::Event&) {}

} // namespace quill
