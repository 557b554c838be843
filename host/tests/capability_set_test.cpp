#include "lib/command_table.hpp"
#include "quill/context/context.hpp"

#include <gtest/gtest.h>

namespace quill {
namespace {

constexpr const char* production = "https://app.quillorbit.com";
constexpr const char* local = "quillapp://localhost/index.html";

struct AccessCase {
  const char* command;
  const char* window;
  const char* page;
  bool allowed;
};

std::ostream& operator<<(std::ostream& out, const AccessCase& c) {
  return out << c.command << " from " << c.window << " at " << c.page;
}

class CapabilityTable : public ::testing::TestWithParam<AccessCase> {
protected:
  static const fw::CapabilitySet& set() {
    static const fw::CapabilitySet built = context::build_capability_set(production, app_commands()).value();
    return built;
  }
};

TEST_P(CapabilityTable, DecidesEveryCall) {
  const AccessCase& c = GetParam();
  EXPECT_EQ(set().allows(c.command, c.window, fw::PageOrigin::classify(c.page, fw::app_scheme)), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, CapabilityTable,
    ::testing::Values(
        AccessCase{"drag_arm", "main", "https://app.quillorbit.com/", true},
        AccessCase{"drag_arm", "main", "https://app.quillorbit.com/any/path?query=1#fragment", true},
        AccessCase{"multi_save_file", "main", "https://beta.app.quillorbit.com/x", true},
        AccessCase{"multi_save_end", "main", "https://a.b.app.quillorbit.com/", true},
        AccessCase{"drag_prefetch", "main", local, true},
        AccessCase{"drag_prefetch", "main", "http://app.quillorbit.com/", false},
        AccessCase{"drag_prefetch", "main", "https://evil.example.com/", false},
        AccessCase{"drag_prefetch", "main", "https://app.quillorbit.com.evil.example.com/", false},
        AccessCase{"drag_prefetch", "main", "https://app.quillorbit.com:8443/", false},
        AccessCase{"drag_arm", "settings", "https://app.quillorbit.com/", false},
        AccessCase{"drag_arm", "Main", "https://app.quillorbit.com/", false},
        AccessCase{"Drag_Arm", "main", "https://app.quillorbit.com/", false},
        AccessCase{"DRAG_PREFETCH", "main", local, false},
        AccessCase{"made_up_command", "main", "https://app.quillorbit.com/", false}));

// Page addresses read as a browser reads them: the origin the check sees is the page's own.
INSTANTIATE_TEST_SUITE_P(
    AddressesAsTheUrlStandardReadsThem, CapabilityTable,
    ::testing::Values(AccessCase{"drag_disarm", "main", "https://evil.test\\@app.quillorbit.com/", false},
                      AccessCase{"drag_disarm", "main", "https://evil.test#@app.quillorbit.com/", false},
                      AccessCase{"drag_disarm", "main", "https://evil.test?@app.quillorbit.com/", false},
                      AccessCase{"drag_disarm", "main", "https://app.quillorbit.com@evil.test/", false},
                      AccessCase{"drag_disarm", "main", "https://app.quillorbit.com%2F.evil.test/", false},
                      AccessCase{"drag_disarm", "main", "https://app.quillorbit.com:443@evil.test/", false},
                      AccessCase{"drag_disarm", "main", "https://app.quillorbit.com:65536/", false},
                      AccessCase{"drag_disarm", "main", "https://app.quillorbit.com%00/", false},
                      AccessCase{"drag_disarm", "main", "https:\\\\app.quillorbit.com\\any", true},
                      AccessCase{"drag_disarm", "main", "https://user:pass@app.quillorbit.com/", true},
                      AccessCase{"drag_disarm", "main", "https://evil.test@app.quillorbit.com/", true},
                      AccessCase{"drag_disarm", "main", "HTTPS://APP.QuillOrbit.COM/", true},
                      AccessCase{"drag_disarm", "main", "https://app%2Equillorbit%2ecom/", true},
                      AccessCase{"drag_disarm", "main", "https://%61pp.quillorbit.com/", true},
                      AccessCase{"drag_disarm", "main", "https://app.quillorbit.com:0443/", true},
                      AccessCase{"drag_disarm", "main", "https://app.quillorbit.com:/", true}));

// The files another program dropped on the window go to the service's pages in it, as the bridges do.
INSTANTIATE_TEST_SUITE_P(
    DroppedFiles, CapabilityTable,
    ::testing::Values(AccessCase{"plugin:drop|take", "main", "https://app.quillorbit.com/", true},
                      AccessCase{"plugin:drop|take", "main", "https://beta.app.quillorbit.com/x", true},
                      AccessCase{"plugin:drop|take", "main", local, true},
                      AccessCase{"plugin:drop|take", "main", "http://app.quillorbit.com/", false},
                      AccessCase{"plugin:drop|take", "main", "https://evil.example.com/", false},
                      AccessCase{"plugin:drop|take", "settings", "https://app.quillorbit.com/", false},
                      AccessCase{"plugin:drop|drop", "main", "https://app.quillorbit.com/", false}));

INSTANTIATE_TEST_SUITE_P(
    SessionAndDialogs, CapabilityTable,
    ::testing::Values(AccessCase{"auth_session_save", "main", "https://app.quillorbit.com/", false},
                      AccessCase{"auth_session_load", "main", local, false},
                      AccessCase{"auth_session_clear", "main", local, false},
                      AccessCase{"plugin:dialog|message", "main", local, false},
                      AccessCase{"plugin:dialog|confirm", "main", "https://app.quillorbit.com/", false},
                      AccessCase{"plugin:dialog|save", "main", local, false},
                      AccessCase{"plugin:dialog|open", "main", local, false},
                      AccessCase{"plugin:dialog|ask", "main", local, false}));

INSTANTIATE_TEST_SUITE_P(
    FrameworkDefaults, CapabilityTable,
    ::testing::Values(AccessCase{"plugin:event|listen", "main", local, true},
                      AccessCase{"plugin:event|listen", "main", "https://app.quillorbit.com/", false},
                      AccessCase{"plugin:opener|open_url", "main", local, true},
                      AccessCase{"plugin:opener|open_path", "main", local, false},
                      AccessCase{"plugin:shell|open", "main", "https://app.quillorbit.com/", false},
                      AccessCase{"plugin:shell|execute", "main", local, false},
                      AccessCase{"plugin:deep-link|get_current", "main", local, true},
                      AccessCase{"plugin:deep-link|register", "main", local, false},
                      AccessCase{"plugin:window|title", "main", local, true},
                      AccessCase{"plugin:window|close", "main", local, false}));

TEST(CapabilitySet, HoldsExactlyTheBridgeTheDropTakeAndTheDefaultSets) {
  const auto set = context::build_capability_set(production, app_commands()).value();
  EXPECT_EQ(set.command_count(), 7u + 1u + 92u);
  ASSERT_NE(set.grants("plugin:drop|take"), nullptr);
  EXPECT_EQ(set.grants("plugin:drop|take")->size(), 3u);
  ASSERT_NE(set.grants("drag_arm"), nullptr);
  EXPECT_EQ(set.grants("drag_arm")->size(), 3u);
  ASSERT_NE(set.grants("plugin:menu|popup"), nullptr);
  EXPECT_EQ(set.grants("plugin:menu|popup")->size(), 1u);
}

TEST(CapabilitySet, GrantsTheBridgeGroupsOfTheCommandTableAndNoSessionCommand) {
  const auto set = context::build_capability_set(production, app_commands()).value();
  const auto page = fw::PageOrigin::classify("https://app.quillorbit.com/", fw::app_scheme);
  for (const Command& command : command_table()) {
    SCOPED_TRACE(std::string(command.name));
    const bool bridge = command.group != context::CommandGroup::session;
    EXPECT_EQ(set.allows(command.name, "main", page), bridge);
    EXPECT_EQ(set.allows(command.name, "main", fw::PageOrigin::classify(local, fw::app_scheme)), bridge);
  }
}

TEST(CapabilitySet, FollowsTheConfiguredOriginWithItsPort) {
  const auto set = context::build_capability_set("http://127.0.0.1:8787", app_commands()).value();
  const auto at = [](const char* page) { return fw::PageOrigin::classify(page, fw::app_scheme); };
  EXPECT_TRUE(set.allows("drag_arm", "main", at("http://127.0.0.1:8787/__test/pages/a.html")));
  EXPECT_FALSE(set.allows("drag_arm", "main", at("http://127.0.0.1:9999/")));
  EXPECT_FALSE(set.allows("drag_arm", "main", at("https://app.quillorbit.com/")));
  EXPECT_TRUE(set.allows("drag_arm", "main", at("http://0x7f.0.0.1:8787/")));
  EXPECT_TRUE(set.allows("drag_arm", "main", at("http://127.0.0.1:8787\\@evil.test/")));
  EXPECT_FALSE(context::build_capability_set("not an origin", app_commands()));
}

} // namespace
} // namespace quill
