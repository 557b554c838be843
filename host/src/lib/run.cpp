/*
 * Assembles and starts the program. run registers shared state, the command dispatcher, the
 * plug-ins and the setup routine on the builder, then builds the generated context on a pthread
 * with an 8 MiB stack, takes the single-instance claim, creates the back-end, builds the app and
 * runs its event loop. The claim comes after the context, whose identifier it needs, and before
 * the back-end, so a second start exits with 0 without starting a window system. Every start-up
 * failure goes through fail_startup, which prints the message and exits with 101.
 */
#include "lib/run.hpp"

#include "dragbridge/drag_state.hpp"
#include "lib/command_table.hpp"
#include "lib/dispatch.hpp"
#include "lib/link_forwarding.hpp"
#include "lib/os_error.hpp"
#include "lib/setup.hpp"
#include "multisave/multi_save_state.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/plugins/deep_link.hpp"
#include "quill/framework/plugins/dialog.hpp"
#include "quill/framework/plugins/opener.hpp"
#include "quill/framework/plugins/shell.hpp"
#include "quill/framework/plugins/single_instance.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace quill {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
constexpr const char* context_thread_name = "generated-ctx";

[[noreturn]] void fail_startup(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

// context stays empty when the build fails or throws; that emptiness is all the main thread
// checks.
struct ContextJob {
  std::function<fw::Result<fw::Context>()> build;
  std::optional<fw::Context> context;
};

// The thread entry catches everything, since an exception escaping a thread function would
// terminate the process.
void* context_thread(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  pthread_setname_np(pthread_self(), context_thread_name);
  // The thread's own failure report, then an empty result for the main thread.
  try {
    auto built = job->build();
    if (built)
      job->context = std::move(built).value();
    else
      std::fprintf(stderr, "thread '%s' failed: called `Result::unwrap()` on an `Err` value: %s\n",
                   context_thread_name, built.error().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' failed: %s\n", context_thread_name, e.what());
  } catch (...) {
    std::fprintf(stderr, "thread '%s' failed\n", context_thread_name);
  }
  return nullptr;
}

/// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
fw::Context build_context_on_thread(RunOptions& options) {
  // A build supplied in the options (as tests do) replaces the default.
  auto build = options.build_context ? options.build_context : [] { return context::build_context(app_commands()); };
  ContextJob job{std::move(build), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread{};
  // Like pthread_create, the function returns the error number rather than setting errno, hence
  // os_error_text(error).
  const int error = options.create_thread(&thread, &attributes, context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    fail_startup("unable to create thread with 8MiB stack: " + os_error_text(error));
  // job lives on this stack frame, so the thread must be joined before the result is read.
  pthread_join(thread, nullptr);
  if (!job.context)
    fail_startup("Quillorbit framework: failed to create the generated application context (its thread failed)");
  return std::move(*job.context);
}

} // namespace

int run(RunOptions options) {
  const auto trace = options.trace;
  fw::Builder builder(fw::BuilderOptions{.args = options.args, .trace = trace});
  builder.manage<DragState>();
  builder.manage<MultiSaveState>();
  builder.manage<LinkInbox>();
  builder.invoke_handler(dispatch_command);
  builder.plugin(std::make_unique<fw::OpenerPlugin>());
  builder.plugin(std::make_unique<fw::ShellPlugin>());
  builder.plugin(std::make_unique<fw::DeepLinkPlugin>());
  builder.plugin(std::make_unique<fw::DialogPlugin>());
  auto single_instance = std::make_unique<fw::SingleInstancePlugin>(on_second_instance);
  // The reference is taken before ownership moves into the builder, so the claim can be handed to
  // the plug-in later.
  fw::SingleInstancePlugin& instances = *single_instance;
  builder.plugin(std::move(single_instance));
  builder.setup([on_started = options.on_started](fw::App& app) -> fw::Result<void> {
    auto done = setup(app);
    // on_started runs only after a successful setup; setup's result is returned unchanged either
    // way.
    if (done && on_started) on_started(app);
    return done;
  });

  if (trace) trace("context thread");
  fw::Context context = build_context_on_thread(options);
  // A second start hands its arguments over before the window system and the browser engine start.
  auto claim = fw::InstanceClaim::take(context.config.identifier, options.args);
  if (claim.handed_over()) return 0;
  instances.use_claim(std::move(claim));

  // Without make_backend this becomes an error and start-up ends with 101.
  auto backend = options.make_backend ? options.make_backend() : fw::make_error("no back-end chosen");
  if (!backend) fail_startup("error while running Quillorbit framework application: " + backend.error());
  auto app = builder.build(std::move(context), std::move(backend).value());
  if (!app) fail_startup("error while running Quillorbit framework application: " + app.error());

  auto code = app.value()->run();
  if (!code) {
    // std::exit does not unwind the stack, so the app is destroyed explicitly before the failure
    // exit.
    app.value().reset();
    fail_startup(code.error());
  }
  return code.value();
}

} // namespace quill
