// The drag-out cache through the real host in a real window: a page on the
// local origin calls macDragBridge and gets both callbacks back.
#include "dragbridge/cache_paths.hpp"
#include "lib/run.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/gtk.backend.hpp"
#include "real_window.hpp"
#include "scratch_dir.hpp"
#include "stem_server.hpp"

#include <gtest/gtest.h>

namespace quill {
namespace {

using testing::read_file;

// Percent-encodes each byte except ASCII letters, digits and "-_.~" as two uppercase hex digits,
// so the JSON list travels as one query value: a space becomes %20 and "{" becomes %7B.
std::string query_escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Room for '%', two hex digits and the terminator.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

TEST(RealWindowDragOut, PrefetchAndCacheWavAnswerThePage) {
  const auto origin = fw::parse_url(context::web_origin());
  ASSERT_TRUE(origin && origin->scheme == "http" && !origin->port.empty())
      << "build with QUILL_WEB_ORIGIN pointing at the local stand-in (tools/test.sh does)";
  testing::PageServer fallback(*origin);
  testing::ScratchCache cache;
  testing::ScratchDir runtime;
  // Points XDG_RUNTIME_DIR at a scratch folder before the host runs, so its runtime files land in
  // a folder of this test's own.
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

  testing::StemServer stems;
  stems.put("vocals.wav", "RIFF-vocals");
  stems.put("drums.wav", "RIFF-drums");
  // Mixes both stem shapes, an object with name and url and a [name, url] pair; bass.wav points at
  // a path the stem server was never given, hence "ready": 2 of "total": 3 below.
  const nlohmann::json list = {{{"name", "vocals.wav"}, {"url", stems.url("/stems/vocals.wav")}},
                               nlohmann::json::array({"drums.wav", stems.url("/stems/drums.wav")}),
                               {{"name", "bass.wav"}, {"url", stems.url("/missing")}}};
  const std::string page = std::string(context::web_origin()) + "/__test/pages/drag-bridge.html?stems=" +
                           query_escaped(list.dump());

  nlohmann::json results;
  // Marks an eval in flight so the polling step starts no second one; shared so the callback holds
  // it.
  auto pending = std::make_shared<bool>(false);
  std::unique_ptr<testing::Scenario> scenario;
  RunOptions options;
  options.args = {"quillorbit"};
  options.make_backend = fw::make_gtk_backend;
  options.on_started = [&](fw::App& app) {
    scenario = std::make_unique<testing::Scenario>(std::vector<testing::Scenario::Step>{
        [&] {
          app.get_window("main")->navigate(page);
          return true;
        },
        [&] {
          // The step ends only when the page has reported both callbacks; until then it returns
          // false and is tried again.
          if (results.is_object() && !results["prepared"].is_null() && !results["cached"].is_null()) return true;
          auto window = app.get_window("main");
          if (*pending || !window || !window->is_open()) return false;
          *pending = true;
          window->eval_with_result("window.results || null", [&results, pending](fw::Result<std::string> value) {
            *pending = false;
            // Parsing without exceptions yields a discarded value on bad text, which is not an
            // object, so polling goes on.
            if (value) results = nlohmann::json::parse(value.value(), nullptr, false);
          });
          return false;
        },
    });
    scenario->on_end = [&app] {
      if (auto window = app.get_window("main")) window->close();
    };
    scenario->start();
  };
  EXPECT_EQ(run(std::move(options)), 0);

  ASSERT_TRUE(scenario);
  // On a timeout, reached() tells which step never returned true.
  ASSERT_FALSE(scenario->timed_out()) << "stopped at step " << scenario->reached() << "; page results: "
                                      << results.dump();
  EXPECT_EQ(results["prepared"], nlohmann::json::parse(R"({"token": "drag'e2e", "ready": 2, "total": 3})"));
  EXPECT_EQ(results["cached"], nlohmann::json::parse(R"({"key": "local:drumless", "ok": true})"));
  // Each cached file is found by its name and source key, a URL for fetched stems or a local key
  // for the page's mix.
  EXPECT_EQ(read_file(drag_cache_path("vocals.wav", stems.url("/stems/vocals.wav")).value()), "RIFF-vocals");
  EXPECT_EQ(read_file(drag_cache_path("drums.wav", stems.url("/stems/drums.wav")).value()), "RIFF-drums");
  EXPECT_EQ(read_file(drag_cache_path("drumless.wav", "local:drumless").value()), "RIFF-local-mix");
  // The stem whose URL fails leaves no file in the cache.
  EXPECT_FALSE(std::filesystem::exists(drag_cache_path("bass.wav", stems.url("/missing")).value()));
}

} // namespace
} // namespace quill
