// Benchmark driver (not installed): runs drag_prefetch page calls through the
// whole bridge on the headless back-end and waits for their callbacks.
//
//   quill_prefetch_driver [--split] URL...
//
// One call with every URL, or with --split one call per URL, all sent at
// once. The cache goes where XDG_CACHE_HOME points. Prints the wall time.
#include "dragbridge/drag_state.hpp"
#include "lib/command_table.hpp"
#include "lib/dispatch.hpp"
#include "multisave/multi_save_state.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/headless.backend.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  using namespace quill;
  bool split = false;
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--split") == 0)
      split = true;
    else
      urls.emplace_back(argv[i]);
  }
  if (urls.empty()) {
    std::fprintf(stderr, "usage: %s [--split] URL...\n", argv[0]);
    return 2;
  }

  fw::Builder builder;
  builder.manage<DragState>();
  builder.manage<MultiSaveState>();
  builder.invoke_handler(dispatch_command);
  auto headless = std::make_unique<fw::HeadlessBackend>();
  fw::HeadlessBackend& backend = *headless;
  auto app = builder.build(context::build_context(app_commands()).value(), std::move(headless));
  if (!app) return std::fprintf(stderr, "%s\n", app.error().c_str()), 1;
  const std::string page = std::string(context::web_origin()) + "/";
  if (!app.value()->create_window({.label = "main", .url = page})) return 1;

  std::vector<nlohmann::json> calls;
  nlohmann::json all = nlohmann::json::array();
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const nlohmann::json stem = {{"name", "stem" + std::to_string(i) + ".wav"}, {"url", urls[i]}};
    if (split)
      calls.push_back({{"stems", {stem}}, {"token", std::to_string(i)}});
    else
      all.push_back(stem);
  }
  if (!split) calls.push_back({{"stems", all}, {"token", "all"}});

  const auto start = std::chrono::steady_clock::now();
  for (const auto& args : calls)
    backend.send_page_call("main", page, app.value()->invocation_key(), "drag_prefetch", args);
  const auto all_answered = [&] { return backend.answers().size() == calls.size(); };
  const bool done = backend.run_until(all_answered, std::chrono::minutes(5));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  for (const auto& script : backend.window("main")->evaluations) std::printf("%s\n", script.c_str());
  std::printf("seconds %.3f\n", seconds);
  return done ? 0 : 1;
}
