#include "quill/framework/plugins/single_instance.hpp"

#include "../report.hpp"
#include "quill/framework/app.hpp"
#include "quill/framework/paths.hpp"

#include <asio/buffer.hpp>
#include <asio/connect.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

namespace quill::fw {
namespace {

using asio::local::stream_protocol;
// A hand-over carries a command line; anything longer is not one of ours.
constexpr std::size_t max_message = 64 * 1024;

struct Places {
  std::filesystem::path lock;
  std::filesystem::path socket;
};

Result<Places> places_for(std::string_view identifier) {
  auto dir = user_runtime_dir(identifier);
  if (!dir) return make_error(dir.error());
  const std::string base = std::string(identifier) + "." + std::to_string(getuid());
  return Places{dir.value() / (base + ".lock"), dir.value() / (base + ".sock")};
}

/// The user id of the process at the other end of a local socket, or -1.
long peer_uid(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return -1;
  return static_cast<long>(credentials.uid);
}

/// An argument as it travels: a JSON text holds only UTF-8, so any other argument
/// goes as its bytes, for the receiver to see (and refuse) exactly what was given.
nlohmann::json wire_argument(const std::string& arg) {
  try {
    (void)nlohmann::json(arg).dump();
    return arg;
  } catch (const nlohmann::json::type_error&) {
    return {{"bytes", std::vector<unsigned char>(arg.begin(), arg.end())}};
  }
}

std::optional<std::string> read_argument(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  const auto bytes = value.is_object() && value.size() == 1 ? value.find("bytes") : value.end();
  if (bytes == value.end() || !bytes->is_array()) return std::nullopt;
  std::string arg;
  for (const auto& byte : *bytes) {
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) return std::nullopt;
    arg.push_back(static_cast<char>(byte.get<std::uint64_t>()));
  }
  return arg;
}

/// The arguments and folder of a well-formed hand-over message; nothing otherwise.
std::optional<std::pair<std::vector<std::string>, std::string>> read_message(const std::string& text) {
  const auto message = nlohmann::json::parse(text, nullptr, false); // invalid UTF-8 fails here too
  if (!message.is_object() || !message.contains("args") || !message["args"].is_array()) return std::nullopt;
  std::vector<std::string> args;
  for (const auto& value : message["args"]) {
    auto arg = read_argument(value);
    if (!arg) return std::nullopt;
    args.push_back(std::move(*arg));
  }
  const auto cwd = message.find("cwd");
  if (cwd != message.end() && !cwd->is_string()) return std::nullopt;
  return std::pair{std::move(args), cwd == message.end() ? std::string() : cwd->get<std::string>()};
}

std::string current_dir() {
  std::error_code error;
  auto dir = std::filesystem::current_path(error);
  return error ? std::string() : dir.string();
}

Result<void> send_to_primary(const std::filesystem::path& socket, const std::vector<std::string>& args) {
  auto wire_args = nlohmann::json::array();
  for (const auto& arg : args) wire_args.push_back(wire_argument(arg));
  // Only the arguments travel exactly: a folder that is not UTF-8 arrives with U+FFFD for its bad bytes.
  const std::string message = nlohmann::json{{"args", std::move(wire_args)}, {"cwd", current_dir()}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  asio::io_context io;
  // The first instance may hold the lock but not listen yet: try for a while.
  std::string last_error;
  for (int attempt = 0; attempt < 40; ++attempt) {
    stream_protocol::socket peer(io);
    asio::error_code error;
    peer.connect(stream_protocol::endpoint(socket.string()), error);
    // Our arguments may carry a sign-in link: they go to a process of this user only.
    if (!error && peer_uid(peer.native_handle()) != static_cast<long>(getuid()))
      return make_error("the listening process belongs to another user");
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
  UniqueFd lock; // first member: released last, after the socket file is gone
  std::filesystem::path socket_path;
  asio::io_context io;
  stream_protocol::acceptor acceptor{io};
  std::thread thread;

  Listener(App& owner, Callback on_second, UniqueFd held, std::filesystem::path path)
      : app(owner), callback(std::move(on_second)), lock(std::move(held)), socket_path(std::move(path)) {}

  ~Listener() {
    io.stop();
    if (thread.joinable()) thread.join();
    std::error_code ignored;
    std::filesystem::remove(socket_path, ignored);
  }

  void accept_next() {
    acceptor.async_accept([this](const asio::error_code& error, stream_protocol::socket peer) {
      if (error) return;
      if (const long uid = peer_uid(peer.native_handle()); uid != static_cast<long>(getuid())) {
        report_failure("single-instance hand-over", "refused a process of user " + std::to_string(uid));
      } else {
        auto connection = std::make_shared<stream_protocol::socket>(std::move(peer));
        auto buffer = std::make_shared<std::string>();
        // One byte over the limit tells an oversized message from one that fits exactly.
        asio::async_read(*connection, asio::dynamic_buffer(*buffer, max_message + 1),
                         [this, connection, buffer](const asio::error_code& read_error, std::size_t) {
                           guarded("single-instance hand-over", [&] { received(read_error, *buffer); });
                         });
      }
      accept_next();
    });
  }

  // Socket thread. A message is whole once the sender closed its end.
  void received(const asio::error_code& error, const std::string& text) {
    if (text.size() > max_message) return report_failure("single-instance hand-over", "dropped a message over 64 KiB");
    if (error != asio::error::eof) return report_failure("single-instance hand-over", error.message());
    auto message = read_message(text);
    if (!message)
      return report_failure("single-instance hand-over",
                            "dropped a malformed message of " + std::to_string(text.size()) + " bytes");
    app.post([this, message = std::move(*message)]() mutable {
      if (callback) callback(app, std::move(message.first), std::move(message.second));
    });
  }
};

InstanceClaim InstanceClaim::take(std::string_view identifier, const std::vector<std::string>& args) {
  InstanceClaim claim;
  claim.m_taken = true;
  const auto found = places_for(identifier);
  if (!found) {
    // Without a safe place the program still works, only without the one-instance rule.
    report_failure("single-instance folder", found.error());
    return claim;
  }
  const Places& places = found.value();
  UniqueFd lock(open(places.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) {
    // Without a lock the program still works, only without the one-instance rule.
    report_failure("single-instance lock " + places.lock.string(), std::strerror(errno));
    return claim;
  }
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    lock.reset();
    if (auto sent = send_to_primary(places.socket, args); !sent) report_failure("single-instance hand-over", sent.error());
    claim.m_handed_over = true;
    return claim;
  }
  claim.m_lock = std::move(lock);
  claim.m_socket = places.socket;
  return claim;
}

SingleInstancePlugin::SingleInstancePlugin(Callback callback) : m_callback(std::move(callback)) {}

SingleInstancePlugin::~SingleInstancePlugin() = default;

Result<void> SingleInstancePlugin::initialize(App& app) {
  if (!m_claim.m_taken) m_claim = InstanceClaim::take(app.config().identifier, app.args());
  if (m_claim.handed_over()) {
    app.request_exit(0);
    return {};
  }
  if (!m_claim.m_lock) return {}; // unguarded, already reported
  const std::filesystem::path socket = m_claim.m_socket;
  auto listener = std::make_unique<Listener>(app, m_callback, std::move(m_claim.m_lock), socket);
  std::error_code ignored;
  std::filesystem::remove(socket, ignored); // left behind by a run that crashed
  asio::error_code error;
  listener->acceptor.open(stream_protocol(), error);
  if (!error) listener->acceptor.bind(stream_protocol::endpoint(socket.string()), error);
  if (!error) listener->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    // Still the first instance (the lock is held), only deaf to second starts.
    report_failure("single-instance socket " + socket.string(), error.message());
  } else {
    listener->accept_next();
    listener->thread = std::thread([io = &listener->io] { io->run(); });
  }
  m_listener = std::move(listener);
  return {};
}

} // namespace quill::fw
