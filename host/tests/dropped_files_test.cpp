// Files that another program drops on the main window, handed to its page through the whole
// bridge (key, capability set, "plugin:drop|take") and read back through their one-time addresses.
#include "host_app.hpp"
#include "quill/framework/url.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace quill {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::rejected;

std::string page_origin() {
  const auto url = fw::parse_url(context::web_origin()).value();
  return url.scheme + "://" + url.host + (url.port.empty() ? "" : ":" + url.port);
}

struct DropHost : testing::HostApp {
  void drop(std::vector<fs::path> paths, bool from_this_program = false) {
    backend->drop_files("main", {.paths = std::move(paths), .from_this_program = from_this_program});
  }
  json take_from(const std::string& page) {
    const auto id = backend->send_page_call("main", page, app->invocation_key(), "plugin:drop|take", json::object());
    backend->run_until([&] { return backend->answer(id).has_value(); });
    return backend->answer(id).value_or("<no answer>");
  }
  std::optional<fw::HeadlessBackend::FileAnswer> fetch(const std::string& url, std::string label = "main",
                                                       std::string origin = page_origin()) {
    return backend->request_file(std::string(fw::dropped_file_scheme), {url, std::move(label), std::move(origin)});
  }
};

TEST(DroppedFiles, ThePageTakesADropOnceAndReadsEachFileOnceFromItsAddress) {
  testing::ScratchDir dir;
  testing::write_file(dir / "song.wav", "RIFF wav bytes");
  testing::write_file(dir / "Ünïcode sóng 2.MP3", std::string("ID3\0mp3", 7));
  DropHost host;
  host.drop({dir / "song.wav", dir / "Ünïcode sóng 2.MP3"});

  const json taken = host.call("plugin:drop|take");
  ASSERT_EQ(taken["ok"], true) << taken.dump();
  const json& files = taken["value"];
  ASSERT_EQ(files.size(), 2u) << taken.dump();
  EXPECT_EQ(files[0]["name"], "song.wav");
  EXPECT_EQ(files[0]["size"], 14);
  EXPECT_EQ(files[0]["type"], "audio/wav");
  EXPECT_EQ(files[1]["name"], "Ünïcode sóng 2.MP3");
  EXPECT_EQ(files[1]["size"], 7);
  EXPECT_EQ(files[1]["type"], "audio/mpeg");
  EXPECT_NE(files[0]["url"], files[1]["url"]);

  EXPECT_EQ(host.call("plugin:drop|take"), testing::resolved(json::array())) << "a drop is taken once";
  const auto wav = host.fetch(files[0]["url"]);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->body, "RIFF wav bytes");
  EXPECT_EQ(wav->type, "audio/wav");
  EXPECT_EQ(wav->allow_origin, page_origin());
  EXPECT_FALSE(host.fetch(files[0]["url"])) << "an address works once";
  const auto mp3 = host.fetch(files[1]["url"], "main", "");
  ASSERT_TRUE(mp3) << "a request without an Origin header, from the window's own control";
  EXPECT_EQ(mp3->body, std::string("ID3\0mp3", 7));
}

TEST(DroppedFiles, OnlyThePageOfTheServiceInTheMainWindowTakesTheDrop) {
  testing::ScratchDir dir;
  testing::write_file(dir / "song.wav", "RIFF");
  DropHost host;
  host.drop({dir / "song.wav"});
  for (const char* page : {"https://evil.example.com/", "http://127.0.0.2:1/", "https://sub.evil.example.com/"}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(host.take_from(page), rejected("Command plugin:drop|take not allowed by ACL"));
    EXPECT_TRUE(host.app->dropped_files().has_grant("main")) << "a refused call takes nothing";
  }
  // A frame gets none of the host's scripts, so not the invocation key: its call is dropped.
  const auto framed = host.backend->send_page_call("main", host.page(), "not-the-key", "plugin:drop|take", json::object());
  host.backend->run_pending();
  EXPECT_FALSE(host.backend->answer(framed));
  EXPECT_TRUE(host.app->dropped_files().has_grant("main"));

  const json taken = host.call("plugin:drop|take");
  ASSERT_EQ(taken["value"].size(), 1u) << taken.dump();
  const std::string url = taken["value"][0]["url"];
  EXPECT_FALSE(host.fetch(url, "settings")) << "another window's control";
  EXPECT_FALSE(host.fetch(url, "main", "https://evil.example.com")) << "another origin";
  EXPECT_FALSE(host.fetch("quilldrop://file/" + std::string(32, '0'))) << "a guessed address";
  EXPECT_TRUE(host.fetch(url)) << "the refused requests did not use the address up";
}

TEST(DroppedFiles, KeepsOnlyRegularFilesAsOpenedAtTheDrop) {
  testing::ScratchDir dir;
  testing::write_file(dir / "song.wav", "the dropped bytes");
  testing::write_file(dir / "other.wav", "swapped in later");
  fs::create_directory(dir / "folder.wav");
  ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  fs::create_symlink(dir / "missing.wav", dir / "dangling.wav");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "socket.wav").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  DropHost host;
  host.drop({dir / "folder.wav", dir / "pipe.wav", dir / "dangling.wav", dir / "socket.wav", dir / "song.wav"});
  close(sock);
  fs::rename(dir / "other.wav", dir / "song.wav"); // the path now names another file
  const json taken = host.call("plugin:drop|take");
  ASSERT_EQ(taken["value"].size(), 1u) << taken.dump();
  EXPECT_EQ(taken["value"][0]["name"], "song.wav");
  const auto body = host.fetch(taken["value"][0]["url"]);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->body, "the dropped bytes");
}

TEST(DroppedFiles, ADragFromThisProgramGrantsNothingAndEndsTheLastGrant) {
  testing::ScratchDir dir;
  testing::write_file(dir / "song.wav", "RIFF");
  DropHost host;
  host.drop({"/etc/passwd"}, /*from_this_program=*/true);
  EXPECT_EQ(host.call("plugin:drop|take"), testing::resolved(json::array()));
  host.drop({dir / "song.wav"});
  host.drop({"/etc/passwd"}, /*from_this_program=*/true);
  EXPECT_EQ(host.call("plugin:drop|take"), testing::resolved(json::array()));
}

TEST(DroppedFiles, AGrantAndAnAddressLapseWhenNotUsedSoon) {
  testing::ScratchDir dir;
  testing::write_file(dir / "song.wav", "RIFF");
  auto now = std::chrono::steady_clock::now();
  fw::DroppedFiles dropped([&now] { return now; });
  const std::string page = std::string(context::web_origin()) + "/";

  dropped.grant("main", {.paths = {dir / "song.wav"}});
  now += fw::DroppedFiles::grant_life + std::chrono::seconds(1);
  EXPECT_TRUE(dropped.take("main", page).empty()) << "taken too late";

  dropped.grant("main", {.paths = {dir / "song.wav"}});
  now += fw::DroppedFiles::grant_life - std::chrono::seconds(1);
  const auto offers = dropped.take("main", page);
  ASSERT_EQ(offers.size(), 1u);
  now += fw::DroppedFiles::address_life + std::chrono::seconds(1);
  EXPECT_FALSE(dropped.open({offers[0].url, "main", page_origin()})) << "read too late";
}

} // namespace
} // namespace quill
