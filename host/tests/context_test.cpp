#include "lib/command_table.hpp"
#include "quill/context/context.hpp"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(Context, CarriesTheCompiledInConfigurationAndPackage) {
  const auto built = context::build_context(app_commands());
  ASSERT_TRUE(built) << built.error();
  const fw::Context& context = built.value();
  EXPECT_EQ(context.config.product_name, "Quillorbit");
  EXPECT_EQ(context.config.version, "1.4.1");
  EXPECT_EQ(context.config.identifier, "app.quillorbit.desktop");
  EXPECT_TRUE(context.config.windows.empty()) << "the only window is made by the setup routine";
  EXPECT_FALSE(context.config.content_security_policy);
  EXPECT_FALSE(context.config.freeze_prototype);
  EXPECT_FALSE(context.config.global_page_object);
  EXPECT_EQ(context.config.plugins,
            nlohmann::json::parse(R"({"deep-link": {"desktop": {"schemes": ["quillorbit"]}}, "shell": {"open": true}})"));

  EXPECT_EQ(context.package.name, "Quillorbit");
  EXPECT_EQ(context.package.version, (fw::SemVer{1, 4, 1, {}, {}}));
  EXPECT_EQ(context.package.version.to_string(), context.config.version);
  EXPECT_EQ(context.package.description, "Quillorbit - Professional AI Stem Separation");
  EXPECT_EQ(context.package.internal_name, "quillorbit-desktop");

  ASSERT_TRUE(context.assets);
}

TEST(Context, GrantsTheBridgeToTheConfiguredWebOrigin) {
  const auto built = context::build_context(app_commands());
  ASSERT_TRUE(built);
  const std::string page = std::string(context::web_origin()) + "/some/page?x=1#y";
  const auto origin = fw::PageOrigin::classify(page, fw::app_scheme);
  EXPECT_TRUE(built.value().capabilities.allows("drag_arm", "main", origin));
  EXPECT_FALSE(built.value().capabilities.allows("plugin:event|listen", "main", origin));
}

} // namespace
} // namespace quill
