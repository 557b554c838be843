// Benchmark driver (not installed): the time from starting a second instance
// of the program with a sign-in link to the first instance's page callback
// running, in a real window. Prints one line per run:
//
//   quill_link_handover_driver PROGRAM PAGE_URL RUNS
//
//   run <i> handover_ms <spawn to page callback> second_ms <spawn to second exit> true_ms <spawn to /bin/true exit>
//       loaded_ms <spawn to exit of this driver started with --loaded>
//
// `quill_link_handover_driver --loaded` ends at once: the cost of loading the
// GTK and WebKit libraries that the program links, with nothing else done.
//
// PAGE_URL must define `desktopAuthCallback` recording `receivedAt` (wall-clock
// ms), as tests/pages/auth-links.html does.
#include "lib/link_forwarding.hpp"
#include "lib/run.hpp"
#include "quill/framework/gtk.backend.hpp"

#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/// Starts `argv` and waits for it; the milliseconds from spawn to exit, negative on failure.
double spawn_and_wait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const double start = wall_ms();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall_ms() - start : -1;
}

struct Bench {
  std::string self; // this driver
  std::string program;
  std::string page;
  int runs = 20;
  int done = 0;
  int phase = 0; // 0 navigate, 1 wait for the page, 2 spawn, 3 wait for the callback
  double spawned_at = 0;
  double second_ms = 0;
  bool pending = false;
  bool failed = false;
  quill::fw::App* app = nullptr;
  std::thread second;

  bool step() {
    auto window = app->get_window("main");
    switch (phase) {
    case 0:
      window->navigate(page);
      phase = 1;
      return false;
    case 1:
      if (app->state<quill::LinkInbox>().page_ready && window->url() == page) phase = 2;
      return false;
    case 2: {
      if (second.joinable()) second.join();
      spawned_at = wall_ms();
      const std::string link = "quillorbit://bench/" + std::to_string(done);
      second = std::thread([this, link] { second_ms = spawn_and_wait({program, link}); });
      phase = 3;
      return false;
    }
    default:
      if (pending) return false;
      pending = true;
      window->eval_with_result("window.receivedAt.length > " + std::to_string(done) + " ? window.receivedAt[" +
                                   std::to_string(done) + "] : null",
                               [this](quill::fw::Result<std::string> value) {
                                 pending = false;
                                 if (!value || value.value() == "null") return;
                                 if (second.joinable()) second.join();
                                 const double handover = std::stod(value.value()) - spawned_at;
                                 const double true_ms = spawn_and_wait({"/bin/true"});
                                 const double loaded_ms = spawn_and_wait({self, "--loaded"});
                                 std::printf("run %d handover_ms %.1f second_ms %.1f true_ms %.1f loaded_ms %.1f\n",
                                             done + 1, handover, second_ms, true_ms, loaded_ms);
                                 std::fflush(stdout);
                                 failed = failed || second_ms < 0 || true_ms < 0 || loaded_ms < 0;
                                 ++done;
                                 phase = 2;
                               });
      return done >= runs;
    }
  }

  static gboolean tick(gpointer data) {
    auto* self = static_cast<Bench*>(data);
    if (self->done < self->runs && !self->step()) return G_SOURCE_CONTINUE;
    if (self->done < self->runs) return G_SOURCE_CONTINUE;
    if (auto window = self->app->get_window("main")) window->close();
    return G_SOURCE_REMOVE;
  }
};

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--loaded") return 0;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PROGRAM PAGE_URL RUNS\n", argv[0]);
    return 2;
  }
  Bench bench;
  std::error_code error;
  bench.self = std::filesystem::read_symlink("/proc/self/exe", error).string();
  bench.program = argv[1];
  bench.page = argv[2];
  bench.runs = std::stoi(argv[3]);
  quill::RunOptions options;
  options.args = {"quillorbit"};
  options.make_backend = quill::fw::make_gtk_backend;
  options.on_started = [&bench](quill::fw::App& app) {
    bench.app = &app;
    g_timeout_add(5, &Bench::tick, &bench);
  };
  const int code = quill::run(std::move(options));
  if (bench.second.joinable()) bench.second.join();
  return code == 0 && !bench.failed && bench.done == bench.runs ? 0 : 1;
}
