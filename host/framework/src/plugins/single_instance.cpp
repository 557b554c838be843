#include "quill/framework/plugins/single_instance.hpp"

#include "../report.hpp"
#include "quill/framework/app.hpp"
#include "quill/framework/paths.hpp"

#include <asio/buffer.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace quill::fw {
namespace {

using asio::local::stream_protocol;
constexpr std::size_t max_message = 1 << 20;

struct Places {
  std::filesystem::path lock;
  std::filesystem::path socket;
};

Places places_for(std::string_view identifier) {
  const auto dir = user_runtime_dir();
  const std::string base = std::string(identifier) + "." + std::to_string(getuid());
  return {dir / (base + ".lock"), dir / (base + ".sock")};
}

std::string current_dir() {
  std::error_code error;
  auto dir = std::filesystem::current_path(error);
  return error ? std::string() : dir.string();
}

Result<void> send_to_primary(const std::filesystem::path& socket, const std::vector<std::string>& args) {
  const std::string message = nlohmann::json{{"args", args}, {"cwd", current_dir()}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  asio::io_context io;
  // The first instance may hold the lock but not listen yet: try for a while.
  std::string last_error;
  for (int attempt = 0; attempt < 40; ++attempt) {
    stream_protocol::socket peer(io);
    asio::error_code error;
    peer.connect(stream_protocol::endpoint(socket.string()), error);
    if (!error) {
      asio::write(peer, asio::buffer(message), error);
      if (!error) return {};
    }
    last_error = error.message();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return make_error("cannot reach the running instance: " + last_error);
}

} // namespace

// The first instance's lock and socket, with the thread that accepts second starts.
struct SingleInstancePlugin::Listener {
  App& app;
  Callback callback;
  int lock_fd;
  std::filesystem::path socket_path;
  asio::io_context io;
  stream_protocol::acceptor acceptor{io};
  std::thread thread;

  Listener(App& owner, Callback on_second, int fd, std::filesystem::path path)
      : app(owner), callback(std::move(on_second)), lock_fd(fd), socket_path(std::move(path)) {}

  ~Listener() {
    io.stop();
    if (thread.joinable()) thread.join();
    std::error_code ignored;
    std::filesystem::remove(socket_path, ignored);
    close(lock_fd);
  }

  void accept_next() {
    acceptor.async_accept([this](const asio::error_code& error, stream_protocol::socket peer) {
      if (error) return;
      auto connection = std::make_shared<stream_protocol::socket>(std::move(peer));
      auto buffer = std::make_shared<std::string>();
      asio::async_read(*connection, asio::dynamic_buffer(*buffer, max_message),
                       [this, connection, buffer](const asio::error_code&, std::size_t) { deliver(*buffer); });
      accept_next();
    });
  }

  void deliver(const std::string& text) {
    const auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("args") || !message["args"].is_array()) return;
    std::vector<std::string> args;
    for (const auto& arg : message["args"])
      if (arg.is_string()) args.push_back(arg.get<std::string>());
    std::string cwd = message.value("cwd", "");
    app.post([this, args = std::move(args), cwd = std::move(cwd)]() mutable {
      if (callback) callback(app, std::move(args), std::move(cwd));
    });
  }
};

SingleInstancePlugin::SingleInstancePlugin(Callback callback) : m_callback(std::move(callback)) {}

SingleInstancePlugin::~SingleInstancePlugin() = default;

Result<void> SingleInstancePlugin::initialize(App& app) {
  const Places places = places_for(app.config().identifier);
  const int fd = open(places.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Without a lock the program still works, only without the one-instance rule.
    report_failure("single-instance lock " + places.lock.string(), std::strerror(errno));
    return {};
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    if (auto sent = send_to_primary(places.socket, app.args()); !sent)
      report_failure("single-instance hand-over", sent.error());
    app.request_exit(0);
    return {};
  }
  auto listener = std::make_unique<Listener>(app, m_callback, fd, places.socket);
  std::error_code ignored;
  std::filesystem::remove(places.socket, ignored); // left behind by a run that crashed
  asio::error_code error;
  listener->acceptor.open(stream_protocol(), error);
  if (!error) listener->acceptor.bind(stream_protocol::endpoint(places.socket.string()), error);
  if (!error) listener->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    // Still the first instance (the lock is held), only deaf to second starts.
    report_failure("single-instance socket " + places.socket.string(), error.message());
  } else {
    listener->accept_next();
    listener->thread = std::thread([io = &listener->io] { io->run(); });
  }
  m_listener = std::move(listener);
  return {};
}

} // namespace quill::fw
