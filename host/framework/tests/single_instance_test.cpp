#include "quill/framework/plugins/single_instance.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quill::fw {
namespace {

struct Started {
  std::unique_ptr<App> app;
  HeadlessBackend* backend;
  SingleInstancePlugin* plugin;
};

Started start(std::vector<std::string> args, SingleInstancePlugin::Callback callback) {
  Builder builder(BuilderOptions{.args = std::move(args)});
  auto plugin = std::make_unique<SingleInstancePlugin>(std::move(callback));
  auto* raw = plugin.get();
  builder.plugin(std::move(plugin));
  Context context;
  context.config.identifier = "test.quill.single";
  auto backend = std::make_unique<HeadlessBackend>();
  auto* backend_raw = backend.get();
  return {builder.build(std::move(context), std::move(backend)).value(), backend_raw, raw};
}

TEST(SingleInstance, ASecondStartHandsItsArgumentsToTheFirstAndEnds) {
  char dir_template[] = "/tmp/quill-single-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  setenv("XDG_RUNTIME_DIR", dir_template, 1);

  std::vector<std::string> received;
  auto first = start({"quillorbit"}, [&](App&, std::vector<std::string> args, std::string) { received = args; });
  ASSERT_TRUE(first.plugin->is_primary());

  auto second = start({"quillorbit", "quillorbit://auth#token"}, nullptr);
  EXPECT_FALSE(second.plugin->is_primary());
  const auto exit_code = second.app->run();
  ASSERT_TRUE(exit_code);
  EXPECT_EQ(exit_code.value(), 0);
  EXPECT_TRUE(second.backend->window_labels().empty()) << "a second start opens no window";

  ASSERT_TRUE(first.backend->run_until([&] { return !received.empty(); }));
  EXPECT_EQ(received, (std::vector<std::string>{"quillorbit", "quillorbit://auth#token"}));

  // Once the first instance ends, the next start is the first again.
  second.app.reset();
  first.app.reset();
  auto third = start({"quillorbit"}, nullptr);
  EXPECT_TRUE(third.plugin->is_primary());
  third.app.reset();
  std::filesystem::remove_all(dir_template);
}

} // namespace
} // namespace quill::fw
