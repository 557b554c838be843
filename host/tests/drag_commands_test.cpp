/*
 * Drives the drag commands through the test host against a local stem server. drag_prefetch
 * downloads listed stems into the drag cache and reports ready and total counts to the page.
 * drag_cache_wav writes a pasted base64 payload under the page's key, and drag_arm starts one
 * native drag of cached files. The commands share the DragState url-to-path map behind a lock.
 * Prefetch and cache_wav answer through window callbacks, and none of them writes or drags through
 * linked folders, empty files or names with NUL bytes.
 */
#include "dragbridge/cache_paths.hpp"
#include "dragbridge/download.hpp"
#include "dragbridge/drag_commands.hpp"
#include "host_app.hpp"
#include "scratch_dir.hpp"
#include "stem_server.hpp"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <stdexcept>

namespace quill {
namespace {

using testing::HostApp;
using testing::read_file;
using testing::rejected;
using testing::resolved;
using testing::write_file;

namespace fs = std::filesystem;

/// Width, height, bit depth and colour type from a PNG's header; zeros when it is not a PNG.
std::array<unsigned, 4> png_header(std::span<const std::byte> png) {
  // Only the first 26 bytes matter: the 8-byte PNG signature, the IHDR chunk's length and type at
  // 8..15, then width at 16, height at 20, bit depth at 24 and colour type at 25.
  const std::string head(reinterpret_cast<const char*>(png.data()), std::min<std::size_t>(png.size(), 26));
  if (head.size() < 26 || !head.starts_with("\x89PNG\r\n\x1a\n") || head.substr(12, 4) != "IHDR") return {};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(head[i])); };
  // Big-endian, as PNG stores integers: the bytes 00 00 00 80 read as 128.
  const auto be32 = [&](std::size_t i) { return byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3); };
  return {be32(16), be32(20), byte(24), byte(25)};
}

/// Files in `folder` and below, as paths relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> names;
  // The error_code overload turns a missing folder into an empty list instead of an exception,
  // which the failure cases rely on after remove_all.
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error))
    if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), folder).string());
  // Sorted so comparisons do not depend on directory order.
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a fresh scratch cache, stem server and host. Members are constructed in
// declaration order and destroyed in reverse, so the host is torn down first.
class DragCommands : public ::testing::Test {
protected:
  testing::ScratchCache cache;
  testing::StemServer server;
  HostApp host;

  // The path the commands are expected to use for name inside key's hash folder.
  fs::path cached(const std::string& name, const std::string& key) const { return drag_cache_path(name, key).value(); }

  // Scripts run in the main window, oldest first; the last one is the newest callback.
  const std::vector<std::string>& evaluations() const { return host.backend->window("main")->evaluations; }
  std::string last_evaluation() const { return evaluations().empty() ? "" : evaluations().back(); }

  std::map<std::string, fs::path> cache_map() {
    // Copies the url-to-path map while the lock is held, so the comparison runs after the guard is
    // released.
    auto guard = host.app->state<DragState>().cache.lock();
    return *guard.value();
  }
};

TEST_F(DragCommands, DownloaderKeepsOnlyWholeNonEmptyBodiesAndRecoversFromFailures) {
  server.put("vocals.wav", "RIFF-vocals");
  server.put("drums.wav", "RIFF-drums");
  // Fewer than 1024 bytes per second for one second counts as stalled, which keeps the /stall case
  // short.
  const DownloadOptions quick{.low_speed_bytes = 1024, .low_speed_time = std::chrono::seconds(1)};
  Downloader downloader(quick); // one handle for every case: a failure must not spoil the next file
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {server.url("/stems/vocals.wav"), true},
      {server.url("/missing"), false},
      {server.url("/broken"), false},
      {server.url("/empty"), false},
      {server.url("/truncated"), false},
      {server.url("/stall"), false},     // given up by the client, or the test times out
      {server.url("/to-file"), false}, // a redirect may not leave http and https
      {"ftp://127.0.0.1/x.wav", false},
      {"file:///etc/hostname", false},
      {"blob:https://app/1234", false},
      {"data:audio/wav;base64,UklGRg==", false},
      {"HTTP://127.0.0.1/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Every case downloads to the same target. A good file fetched next with the same downloader
    // shows the failure left it usable, and remove_all resets the cache for the next case.
    const fs::path target = cache.root() / "dl" / "stem.wav";
    EXPECT_EQ(downloader.download(c.url, target), c.ok);
    // Nothing half-written is ever left: the target is whole or absent, and no temporary file stays.
    EXPECT_EQ(files_below(cache.root()), c.ok ? std::vector<std::string>{"dl/stem.wav"} : std::vector<std::string>{});
    if (c.ok) {
      EXPECT_EQ(read_file(target), "RIFF-vocals");
    }
    EXPECT_TRUE(downloader.download(server.url("/stems/drums.wav"), cache.root() / "next.wav"));
    EXPECT_EQ(read_file(cache.root() / "next.wav"), "RIFF-drums");
    fs::remove_all(cache.root());
  }
  // Files from one server share a connection.
  EXPECT_TRUE(downloader.download(server.url("/stems/vocals.wav"), cache.root() / "a.wav"));
  EXPECT_TRUE(downloader.download(server.url("/stems/drums.wav"), cache.root() / "b.wav"));
  // Both requests arrived from the same client port, so the second reused the first connection.
  EXPECT_EQ(server.client_port("/stems/drums.wav"), server.client_port("/stems/vocals.wav"));
}

TEST_F(DragCommands, PrefetchCountsReadyStemsAndReusesCachedFiles) {
  server.put("vocals.wav", "RIFF-vocals");
  server.put("drums.wav", "RIFF-drums");
  const auto vocals = server.url("/stems/vocals.wav");
  const auto drums = server.url("/stems/drums.wav");
  // Stems come as objects with name and url or as [name, url] arrays. "Drums: kit?.wav" is stored
  // as "Drums_ kit_.wav".
  const nlohmann::json stems = {
      {{"name", "vocals.wav"}, {"url", vocals}},
      nlohmann::json::array({"Drums: kit?.wav", drums}),
      {{"name", "missing.wav"}, {"url", server.url("/missing")}},
      {{"name", "empty.wav"}, {"url", server.url("/empty")}},
      {{"name", "local.wav"}, {"url", "blob:https://app/1"}},
      {{"name", "vocals.wav"}, {"url", vocals}}, // listed twice: counts twice
      {{"url", drums}},                          // no name: stem.wav
  };
  EXPECT_EQ(host.call("drag_prefetch", {{"stems", stems}, {"token", "run'1\\x"}}), resolved(nullptr));
  // Worked count: the vocals, kit drums, nameless drums and repeated vocals entries are ready,
  // while missing, empty and the blob url are not, giving 4 of 7. The token is passed as a
  // single-quoted string with its quote and backslash escaped.
  EXPECT_EQ(last_evaluation(), R"(window.__macDragPrepared && window.__macDragPrepared('run\'1\\x', 4, 7);)");
  EXPECT_EQ(read_file(cached("vocals.wav", vocals)), "RIFF-vocals");
  EXPECT_EQ(read_file(cached("Drums_ kit_.wav", drums)), "RIFF-drums");
  EXPECT_EQ(read_file(cached("", drums)), "RIFF-drums");
  EXPECT_EQ(cached("", drums).filename(), "stem.wav");
  EXPECT_EQ(server.requests("/stems/vocals.wav"), 1) << "the second listing found the file";
  // The map is keyed by url, so drums maps to the later nameless stem.wav entry.
  EXPECT_EQ(cache_map(), (std::map<std::string, fs::path>{{vocals, cached("vocals.wav", vocals)},
                                                          {drums, cached("", drums)}}))
      << "a later ready item for the same url replaces the earlier path";

  // A second prefetch downloads nothing; a locally cached file under the stem's url counts as ready.
  write_file(cached("local.wav", "blob:https://app/1"), "RIFF-local");
  // The file written under the blob url makes that entry ready: 5 of 7. Drums was requested twice,
  // both times in the first call, once per file name.
  EXPECT_EQ(host.call("drag_prefetch", {{"stems", stems}, {"token", ""}}), resolved(nullptr));
  EXPECT_EQ(last_evaluation(), "window.__macDragPrepared && window.__macDragPrepared('', 5, 7);");
  EXPECT_EQ(server.requests("/stems/vocals.wav"), 1);
  EXPECT_EQ(server.requests("/stems/drums.wav"), 2);
}

TEST_F(DragCommands, PrefetchCountsOnlyNonEmptyRegularFilesAsReady) {
  server.put("bass.wav", "RIFF-bass");
  const auto bass = server.url("/stems/bass.wav");
  const auto missing = server.url("/missing");
  testing::ScratchDir outside;
  write_file(outside / "secret.wav", "not a stem");

  // An empty cached bass file, a folder and a symlink stand where cached files would be, and one
  // name holds a NUL byte. Only bass is fetched again and counted, giving 1 of 4, and the link's
  // target keeps its content.
  write_file(cached("bass.wav", bass), ""); // empty: downloaded again
  fs::create_directories(cached("folder.wav", missing));
  fs::create_directories(cached("link.wav", missing).parent_path());
  fs::create_symlink(outside / "secret.wav", cached("link.wav", missing));
  const nlohmann::json stems = {
      {{"name", "bass.wav"}, {"url", bass}},
      {{"name", "folder.wav"}, {"url", missing}},
      {{"name", "link.wav"}, {"url", missing}},
      {{"name", std::string("nul\0.wav", 8)}, {"url", bass}},
  };
  EXPECT_EQ(host.call("drag_prefetch", {{"stems", stems}, {"token", "t"}}), resolved(nullptr));
  EXPECT_EQ(last_evaluation(), "window.__macDragPrepared && window.__macDragPrepared('t', 1, 4);");
  EXPECT_EQ(read_file(cached("bass.wav", bass)), "RIFF-bass");
  EXPECT_EQ(read_file(outside / "secret.wav"), "not a stem");
  EXPECT_EQ(server.requests("/stems/bass.wav"), 1) << "a name with a NUL byte is never fetched";
}

TEST_F(DragCommands, PrefetchOfNothingAnswersAtOnceAndTouchesNothing) {
  // Even with no stems the callback runs once with 0 of 0, and the cache root is never created.
  EXPECT_EQ(host.call("drag_prefetch", {{"stems", nlohmann::json::array()}, {"token", "empty"}}), resolved(nullptr));
  EXPECT_EQ(evaluations(), std::vector<std::string>{
                               "window.__macDragPrepared && window.__macDragPrepared('empty', 0, 0);"});
  EXPECT_FALSE(fs::exists(cache.root()));
}

TEST_F(DragCommands, CacheWavWritesDecodedBytesUnderThePagesKey) {
  const std::string key = "blob:https://app/a'b\\c";
  // The payload is trimmed of surrounding white space before strict decoding; the key's quote and
  // backslash are escaped in the callback.
  EXPECT_EQ(host.call("drag_cache_wav", {{"key", key}, {"name", "drumless.wav"}, {"b64", "  UklGRi1taXg=\n"}}),
            resolved(nullptr));
  EXPECT_EQ(last_evaluation(), R"(window.__macDragCached && window.__macDragCached('blob:https://app/a\'b\\c', true);)");
  const fs::path file = cached("drumless.wav", key);
  EXPECT_EQ(read_file(file), "RIFF-mix");
  EXPECT_EQ(cache_map(), (std::map<std::string, fs::path>{{key, file}}));
  // The cache root and its parent both end up with owner-only permissions (0700).
  EXPECT_EQ(fs::status(cache.root()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(cache.root().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // Refused payloads report false, write nothing and keep the older entry.
  for (const char* b64 : {"   ", "", "UklGRi1taXg", "UklG\nRi1taXg=", "data:audio/wav;base64,UklGRg=="}) {
    SCOPED_TRACE(b64);
    // The blank and empty payloads decode to nothing, which the command still refuses; the others
    // fail strict decoding. Each time the earlier entry for key stays in the map.
    EXPECT_EQ(host.call("drag_cache_wav", {{"key", key}, {"name", "other.wav"}, {"b64", b64}}), resolved(nullptr));
    EXPECT_EQ(last_evaluation(),
              R"(window.__macDragCached && window.__macDragCached('blob:https://app/a\'b\\c', false);)");
    EXPECT_FALSE(fs::exists(cached("other.wav", key)));
    EXPECT_EQ(cache_map(), (std::map<std::string, fs::path>{{key, file}}));
  }
  // A name with a NUL byte reports false even with a valid payload.
  EXPECT_EQ(host.call("drag_cache_wav", {{"key", "k"}, {"name", std::string("a\0b", 3)}, {"b64", "QUJD"}}),
            resolved(nullptr));
  EXPECT_EQ(last_evaluation(), "window.__macDragCached && window.__macDragCached('k', false);");

  // A missing argument rejects in the task, and no callback runs.
  const auto before = evaluations().size();
  // Argument parsing fails before the command body runs, so no callback is evaluated.
  EXPECT_EQ(host.call("drag_cache_wav", {{"key", "k"}, {"name", "n"}}),
            rejected("invalid args `b64` for command `drag_cache_wav`: command drag_cache_wav missing required key b64"));
  EXPECT_EQ(evaluations().size(), before);
}

TEST_F(DragCommands, CachesNamesUpToTheFileSystemsLimit) {
  // 251 + 4 = 255 bytes, the usual limit for one file name; the loop also tries 252 and 254 bytes.
  const std::string longest = std::string(251, 'n') + ".wav"; // 255 bytes
  for (const std::string& name : {std::string(248, 'n') + ".wav", std::string(250, 'n') + ".wav", longest}) {
    SCOPED_TRACE(name.size());
    EXPECT_EQ(host.call("drag_cache_wav", {{"key", "long"}, {"name", name}, {"b64", "QUJD"}}), resolved(nullptr));
    EXPECT_EQ(last_evaluation(), "window.__macDragCached && window.__macDragCached('long', true);");
    EXPECT_EQ(read_file(cached(name, "long")), "ABC");
  }
  server.put("long.wav", "RIFF-long");
  const auto url = server.url("/stems/long.wav");
  // Prefetch accepts the same 255-byte name and downloads under it.
  EXPECT_EQ(host.call("drag_prefetch", {{"stems", {{{"name", longest}, {"url", url}}}}, {"token", "t"}}),
            resolved(nullptr));
  EXPECT_EQ(last_evaluation(), "window.__macDragPrepared && window.__macDragPrepared('t', 1, 1);");
  EXPECT_EQ(read_file(cached(longest, url)), "RIFF-long");
}

TEST_F(DragCommands, NeitherWritesNorDragsThroughALinkedCacheFolder) {
  testing::ScratchDir outside;
  write_file(outside / "x.wav", "outside the cache");
  // The key's hash folder inside the cache root.
  const auto hash_folder = [&](const std::string& key) { return cached("x.wav", key).parent_path(); };
  const auto cache_wav = [&](const std::string& key) {
    return host.call("drag_cache_wav", {{"key", key}, {"name", "x.wav"}, {"b64", "QUJD"}});
  };

  // A hash folder replaced by a link: nothing is written there, its file is never ready or dragged.
  fs::create_directories(cached("y.wav", "other").parent_path());
  // Creating the "other" folder first makes the cache root exist, so the link can take the place
  // of blob:linked's hash folder.
  fs::create_directory_symlink(outside.path(), hash_folder("blob:linked"));
  EXPECT_EQ(cache_wav("blob:linked"), resolved(nullptr));
  EXPECT_EQ(last_evaluation(), "window.__macDragCached && window.__macDragCached('blob:linked', false);");
  EXPECT_EQ(host.call("drag_prefetch", {{"stems", {{{"name", "x.wav"}, {"url", "blob:linked"}}}}, {"token", "t"}}),
            resolved(nullptr));
  // The x.wav reached through the link is not counted as ready: 0 of 1.
  EXPECT_EQ(last_evaluation(), "window.__macDragPrepared && window.__macDragPrepared('t', 0, 1);");

  // A file cached for real, whose hash folder is then replaced by a link, is not dragged.
  ASSERT_EQ(cache_wav("blob:real"), resolved(nullptr));
  ASSERT_EQ(last_evaluation(), "window.__macDragCached && window.__macDragCached('blob:real', true);");
  // The folder is swapped for a link after caching, so the map still holds a path, yet drag_arm
  // starts no drag through it.
  fs::remove_all(hash_folder("blob:real"));
  fs::create_directory_symlink(outside.path(), hash_folder("blob:real"));
  EXPECT_EQ(host.call("drag_arm", {{"stems", {{{"url", "blob:real"}}, {{"url", "blob:linked"}}}}}), resolved(nullptr));
  EXPECT_TRUE(host.backend->window("main")->drags.empty());

  // The cache root itself replaced by a link.
  fs::remove_all(cache.root());
  fs::create_directory_symlink(outside.path(), cache.root());
  // With the root itself a link, the write is refused, and outside still holds only its own
  // unchanged x.wav.
  EXPECT_EQ(cache_wav("blob:root"), resolved(nullptr));
  EXPECT_EQ(last_evaluation(), "window.__macDragCached && window.__macDragCached('blob:root', false);");
  EXPECT_EQ(files_below(outside.path()), std::vector<std::string>{"x.wav"});
  EXPECT_EQ(read_file(outside / "x.wav"), "outside the cache");
}

TEST_F(DragCommands, CallbacksReachOnlyTheOriginThatCalled) {
  const auto prefetch = [&] {
    return host.call("drag_prefetch", {{"stems", nlohmann::json::array()}, {"token", "t"}});
  };
  auto window = host.app->get_window("main");
  // Another path on the same origin still receives callbacks; other origins, about:blank and an
  // empty address receive none, though every call resolves.
  window->navigate(std::string(context::web_origin()) + "/another/page");
  EXPECT_EQ(prefetch(), resolved(nullptr));
  EXPECT_EQ(evaluations().size(), 1u) << "the same origin at another address still gets it";
  for (const char* elsewhere : {"https://elsewhere.example/", "about:blank", ""}) {
    SCOPED_TRACE(elsewhere);
    window->navigate(elsewhere);
    EXPECT_EQ(prefetch(), resolved(nullptr));
    EXPECT_EQ(host.call("drag_cache_wav", {{"key", "k"}, {"name", "n.wav"}, {"b64", "QUJD"}}), resolved(nullptr));
    EXPECT_EQ(evaluations().size(), 1u);
  }
}

TEST_F(DragCommands, ArmDragsTheCachedFilesThatStillExistInOrder) {
  server.put("vocals.wav", "RIFF-vocals");
  server.put("drums.wav", "RIFF-drums");
  server.put("bass.wav", "RIFF-bass");
  const auto vocals = server.url("/stems/vocals.wav");
  const auto drums = server.url("/stems/drums.wav");
  const auto bass = server.url("/stems/bass.wav");
  const nlohmann::json all = {{{"name", "vocals.wav"}, {"url", vocals}},
                              {{"name", "drums.wav"}, {"url", drums}},
                              {{"name", "bass.wav"}, {"url", bass}}};
  ASSERT_EQ(host.call("drag_prefetch", {{"stems", all}, {"token", ""}}), resolved(nullptr));
  fs::remove(cached("drums.wav", drums));
  std::ofstream(cached("bass.wav", bass), std::ios::trunc).close();
  ASSERT_EQ(host.call("drag_cache_wav", {{"key", "mix-key"}, {"name", "mix.wav"}, {"b64", "QUJD"}}), resolved(nullptr));

  // Entries are looked up by url alone: the array form's name is ignored, deleted or emptied files
  // and unknown keys are skipped, and duplicates are kept.
  const nlohmann::json armed = {nlohmann::json::array({"ignored name", vocals}),
                                {{"url", drums}},                  // deleted
                                {{"url", bass}},                   // emptied
                                {{"url", "https://cdn/unknown"}},  // never cached
                                {{"url", "mix.wav"}},              // cached, but under another key
                                {{"url", "mix-key"}},
                                {{"url", vocals}}};
  EXPECT_EQ(host.call("drag_arm", {{"stems", armed}}), resolved(nullptr));
  const auto& drags = host.backend->window("main")->drags;
  ASSERT_EQ(drags.size(), 1u);
  // One drag carries the three files that remain, in the order listed, with vocals twice.
  EXPECT_EQ(drags[0], (std::vector<fs::path>{cached("vocals.wav", vocals), cached("mix.wav", "mix-key"),
                                             cached("vocals.wav", vocals)}));

  // Every drag shows the application icon, the page's 128-pixel icon: a 128 x 128 PNG, 8-bit RGBA (colour type 6).
  const auto& options = host.backend->window("main")->options;
  // 128 x 128 pixels, 8-bit depth, colour type 6, read by png_header.
  EXPECT_EQ(png_header(options.drag_image_png), (std::array<unsigned, 4>{128, 128, 8, 6}));
  const std::string image(reinterpret_cast<const char*>(options.drag_image_png.data()), options.drag_image_png.size());
  EXPECT_EQ(image, read_file(QUILL_APP_ICON_FILE));

  // Nothing to drag: no drag starts.
  EXPECT_EQ(host.call("drag_arm", {{"stems", nlohmann::json::array()}}), resolved(nullptr));
  // An empty list, a list naming only a deleted file, and a disarm each leave the drag count at
  // one.
  EXPECT_EQ(host.call("drag_arm", {{"stems", {{{"url", drums}}}}}), resolved(nullptr));
  EXPECT_EQ(host.call("drag_disarm"), resolved(nullptr));
  EXPECT_EQ(drags.size(), 1u);
}

TEST_F(DragCommands, APoisonedCacheLockRejectsWithoutCallbacks) {
  try {
    // The guard is destroyed while the exception unwinds, which the following checks expect to
    // leave the lock poisoned for every later command.
    auto guard = host.app->state<DragState>().cache.lock();
    throw std::runtime_error("a task failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  server.put("vocals.wav", "RIFF-vocals");
  const nlohmann::json stems = {{{"name", "vocals.wav"}, {"url", server.url("/stems/vocals.wav")}}};
  // Each command rejects with this message, and no callback runs.
  const auto poisoned = rejected("poisoned lock: another task failed inside");
  EXPECT_EQ(host.call("drag_prefetch", {{"stems", stems}, {"token", ""}}), poisoned);
  EXPECT_EQ(host.call("drag_cache_wav", {{"key", "k"}, {"name", "n.wav"}, {"b64", "QUJD"}}), poisoned);
  EXPECT_EQ(host.call("drag_arm", {{"stems", stems}}), poisoned);
  EXPECT_TRUE(evaluations().empty());
  // The rejected prefetch still leaves its downloaded file in the cache.
  EXPECT_TRUE(fs::exists(cached("vocals.wav", server.url("/stems/vocals.wav")))) << "written files stay on disk";
}

} // namespace
} // namespace quill
