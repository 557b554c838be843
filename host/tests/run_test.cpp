/*
 * Tests the host's start-up function run() against a headless back end by setting hooks in
 * RunOptions. A trace callback records each start-up step, create_thread watches or fails the
 * context thread's creation, and build_context and make_backend are swapped for failing factories.
 * The RunTest fixture gives every test its own XDG_RUNTIME_DIR, so the single-instance lock taken
 * by one run never sees another test's lock. Each failure path is a death test that expects exit
 * code 101 and a given message on stderr. The file also checks the start-up script text, the GPU
 * render-node probe, and the hand-over of a second start's arguments to an instance that is
 * already running.
 */
#include "host_app.hpp"
#include "lib/gpu_probe.hpp"
#include "lib/run.hpp"
#include "lib/startup_scripts.hpp"
#include "quill/framework/plugins/single_instance.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <cstdlib>

namespace quill {
namespace {

using ::testing::ExitedWithCode;

/// Per-test runtime folder, so the single-instance lock of one test never meets another's.
class RunTest : public ::testing::Test {
protected:
  // Death tests must use the threadsafe style because run() starts extra threads. In this style
  // the child process re-runs the test binary up to the one death test, instead of forking a
  // process that already has threads.
  void SetUp() override {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // mkdtemp fills in the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/quill-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
    // Overwrite is 1, so an inherited XDG_RUNTIME_DIR is always replaced and the lock lands inside
    // this test's folder.
    setenv("XDG_RUNTIME_DIR", dir, 1);
  }
  // This also removes whatever lock files run() left in the folder.
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Minimal options: only the program name as arguments, and a factory that makes a new headless
  // back end on each call, wrapped in the framework's Result.
  static RunOptions headless_options() {
    RunOptions options;
    options.args = {"quillorbit"};
    options.make_backend = [] { return fw::Result<std::unique_ptr<fw::Backend>>(std::make_unique<fw::HeadlessBackend>()); };
    return options;
  }

private:
  std::filesystem::path m_dir;
};

// The create_thread hook only watches. It reads the stack size from the attributes run() hands it
// and then really creates the thread, so start-up goes on as normal. The expected size is 8 × 1024
// × 1024 = 8388608 bytes.
TEST_F(RunTest, StartsInTheFixedOrderWithTheContextOnAnEightMebibyteStack) {
  std::vector<std::string> steps;
  std::size_t context_stack = 0;
  RunOptions options = headless_options();
  options.trace = [&](std::string_view step) { steps.emplace_back(step); };
  options.create_thread = [&](pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* arg) {
    // The size is read before the thread exists, so context_stack is set even if pthread_create
    // then fails.
    pthread_attr_getstacksize(attributes, &context_stack);
    return pthread_create(thread, attributes, body, arg);
  };
  EXPECT_EQ(run(std::move(options)), 0);
  EXPECT_EQ(context_stack, 8u * 1024 * 1024);
  // The order that is pinned down here: the three states are managed before the command handler,
  // plug-ins are registered before setup, the context thread runs before build, the framework's
  // app, event and drop plug-ins start before the host's plug-ins in their registration order, and
  // the main window opens last, after the setup hook.
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "builder", "manage quill::DragState", "manage quill::MultiSaveState", "manage quill::LinkInbox",
                       "invoke_handler",
                       "plugin opener", "plugin shell", "plugin deep-link", "plugin dialog", "plugin single-instance",
                       "setup", "context thread", "build", "initialize plugin app", "initialize plugin event",
                       "initialize plugin drop", "initialize plugin opener", "initialize plugin shell", "initialize plugin deep-link",
                       "initialize plugin dialog", "initialize plugin single-instance", "run", "setup hook",
                       "window main"}));
}

// on_started runs inside run() while the app is live, so the window options the headless back end
// recorded can be inspected before the app shuts down.
TEST_F(RunTest, OpensExactlyTheMainWindowWithItsSettingsAndScripts) {
  RunOptions options = headless_options();
  bool started = false;
  options.on_started = [&](fw::App& app) {
    started = true;
    // A dynamic_cast to a reference throws std::bad_cast on a mismatch. Here the back end always
    // comes from headless_options, so the cast holds.
    auto& backend = dynamic_cast<fw::HeadlessBackend&>(app.backend());
    // An ASSERT inside the lambda returns only from the lambda; started is already true, so the
    // outer test still passes on to its own checks.
    ASSERT_EQ(backend.window_labels(), std::vector<std::string>{"main"});
    const auto& main = backend.window("main")->options;
    EXPECT_EQ(main.url, std::string(context::web_origin()) + "/");
    EXPECT_EQ(main.title, "Quillorbit");
    // The desktop finds the entry by the id; people see the name.
    EXPECT_EQ(main.application_id, "app.quillorbit.desktop");
    EXPECT_EQ(main.application_name, "Quillorbit");
    EXPECT_EQ(main.inner_size, (fw::Size{1280, 800}));
    EXPECT_EQ(main.min_inner_size, (fw::Size{900, 600}));
    EXPECT_TRUE(main.resizable);
    EXPECT_TRUE(main.centered);
    EXPECT_EQ(main.background, (fw::Rgba{5, 5, 5, 255}));
    EXPECT_FALSE(main.intercept_file_drops) << "dropped files must reach the page";
    EXPECT_TRUE(main.grant_dropped_files) << "the page finds no File in a drop: the host hands it over";
    // Without a GPU the window paints on the CPU, and the page is told so by a third script.
    const bool gpu = gpu_render_node_present();
    EXPECT_EQ(main.accelerated_compositing, gpu);
    // The host's scripts follow the framework's, so they are counted from the end. For example,
    // without a GPU ours is 3 and first points at end() − 3: the bridge, the host info, then the
    // software-drawing flag.
    const std::size_t ours = gpu ? 2 : 3; // after the framework's own
    ASSERT_GE(main.startup_scripts.size(), ours);
    // Iterator arithmetic takes a signed difference type, hence the cast from size_t.
    const auto first = main.startup_scripts.end() - static_cast<std::ptrdiff_t>(ours);
    EXPECT_EQ(first[0], desktop_bridge_script());
    EXPECT_EQ(first[1], "window.__quillNative = { kind: 'desktop', os: 'windows', version: '1.4.1' };");
    if (!gpu) {
      EXPECT_EQ(first[2], "window.__quillSoftwareDrawing = true;");
    }
    // Only checks that a download handler is set (the std::function is not empty), not what it
    // does.
    EXPECT_TRUE(main.on_download);

    // The state exists, empty, before the first page command can arrive.
    EXPECT_TRUE(app.state<DragState>().cache.lock().value()->empty());
    EXPECT_FALSE(app.state<MultiSaveState>().folder.lock().value()->has_value());
  };
  EXPECT_EQ(run(std::move(options)), 0);
  EXPECT_TRUE(started);
}

// Checks the bridge script as text: each page-facing name must appear somewhere. Then, for every
// command in the table, an invoke('<name>' call must appear exactly when the command's group is
// not session.
TEST(StartupScripts, CarryThePageFacingNames) {
  const std::string script = desktop_bridge_script();
  for (const char* name :
       {"window.windowsDesktopApp = true", "window.__macDragOutAvailable = true", "window.macDragBridge",
        "window.__winMultiFileSaveAvailable = true", "window.winMultiSave", "'is-desktop-app', 'is-windows-app'",
        "DOMContentLoaded", "window.desktopAuthCallback", "'Windows desktop auth callback:'", "handleAuthRedirect"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(script.find(name), std::string::npos);
  }
  // The bridges send exactly the commands granted to pages, by their table names.
  for (const Command& command : command_table()) {
    SCOPED_TRACE(std::string(command.name));
    const bool sent = script.find("invoke('" + std::string(command.name) + "'") != std::string::npos;
    EXPECT_EQ(sent, command.group != context::CommandGroup::session);
  }
  // host_info_script puts any version string, pre-release suffix included, into the same fixed
  // assignment.
  EXPECT_EQ(host_info_script("2.0.0-rc.1"), "window.__quillNative = { kind: 'desktop', os: 'windows', version: '2.0.0-rc.1' };");
}

// A scratch folder is passed as the folder to scan. A path that does not exist, an empty folder,
// and a folder with only card0 and a by-path subfolder all give false. Adding a renderD128 entry
// turns the result true.
TEST(GpuProbe, FindsARenderNodeAndNothingElse) {
  testing::ScratchDir dri;
  EXPECT_FALSE(gpu_render_node_present(dri / "missing"));
  EXPECT_FALSE(gpu_render_node_present(dri.path()));
  std::ofstream(dri / "card0").put('\n'); // a display node alone is no render node
  std::filesystem::create_directory(dri / "by-path");
  EXPECT_FALSE(gpu_render_node_present(dri.path()));
  std::ofstream(dri / "renderD128").put('\n');
  EXPECT_TRUE(gpu_render_node_present(dri.path()));
}

// The first instance is built directly with the framework's builder under the program's identifier
// and takes the single-instance role. The second call to run() shares the same XDG_RUNTIME_DIR,
// finds that instance, forwards its arguments and returns 0 without ever calling make_backend.
TEST_F(RunTest, ASecondStartHandsOverBeforeAnyBackEndIsMadeAndEnds) {
  // The running instance: the framework's single-instance plug-in under the program's identifier.
  std::vector<std::string> received;
  // Designated initialiser: only args is set, and every other builder option keeps its default.
  fw::Builder builder(fw::BuilderOptions{.args = {"quillorbit"}});
  builder.plugin(std::make_unique<fw::SingleInstancePlugin>(
      [&](fw::App&, std::vector<std::string> args, std::string) { received = std::move(args); }));
  fw::Context context;
  context.config.identifier = "app.quillorbit.desktop";
  auto backend = std::make_unique<fw::HeadlessBackend>();
  // The reference is taken before the back end is moved into the app, which owns it from then on.
  // It stays valid while first is alive.
  auto& first_backend = *backend;
  auto first = builder.build(std::move(context), std::move(backend)).value();
  // is_primary() is true only for the instance that holds the lock. The hand-over test would prove
  // nothing without it.
  ASSERT_TRUE(first->plugin<fw::SingleInstancePlugin>()->is_primary());

  RunOptions options = headless_options();
  options.args = {"quillorbit", "quillorbit://auth-callback#access_token=a"};
  bool backend_made = false;
  options.make_backend = [&] {
    backend_made = true;
    return fw::Result<std::unique_ptr<fw::Backend>>(std::make_unique<fw::HeadlessBackend>());
  };
  // Returns 0 even though no window opens: a forwarded start counts as a normal end.
  EXPECT_EQ(run(std::move(options)), 0);
  EXPECT_FALSE(backend_made) << "the hand-over comes before the window system starts";
  // The forwarded arguments reach the callback only while the first back end's loop runs, so that
  // loop is pumped here until they arrive.
  ASSERT_TRUE(first_backend.run_until([&] { return !received.empty(); }));
  EXPECT_EQ(received, (std::vector<std::string>{"quillorbit", "quillorbit://auth-callback#access_token=a"}));
}

// The hook returns EAGAIN without creating a thread. The expected message spells out that errno's
// text and its number 11, with the parentheses escaped because the pattern is a regular
// expression.
TEST_F(RunTest, ContextThreadThatCannotBeCreatedStopsWith101) {
  RunOptions options = headless_options();
  options.create_thread = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
  EXPECT_EXIT(run(std::move(options)), ExitedWithCode(101),
              "unable to create thread with 8MiB stack: Resource temporarily unavailable \\(os error 11\\)");
}

// The error is returned from inside the context thread. The expected stderr holds the error text,
// then any characters including newlines ((.|\n)*), then the framework's own line about the
// context.
TEST_F(RunTest, ContextFailureInsideItsThreadStopsWith101) {
  RunOptions options = headless_options();
  options.build_context = [] { return fw::Result<fw::Context>(fw::make_error("invalid URL pattern")); };
  EXPECT_EXIT(run(std::move(options)), ExitedWithCode(101),
              "called `Result::unwrap\\(\\)` on an `Err` value: invalid URL pattern(.|\n)*"
              "Quillorbit framework: failed to create the generated application context");
}

// An exception thrown by build_context inside the thread also ends in exit code 101, with the same
// context message.
TEST_F(RunTest, ContextThreadThatThrowsStopsWith101) {
  RunOptions options = headless_options();
  options.build_context = []() -> fw::Result<fw::Context> { throw std::bad_alloc(); };
  EXPECT_EXIT(run(std::move(options)), ExitedWithCode(101), "failed to create the generated application context");
}

// A back-end factory that fails makes run() stop with 101 before any window exists, with the
// factory's error at the end of the message.
TEST_F(RunTest, BuildFailureStopsWith101) {
  RunOptions options = headless_options();
  options.make_backend = [] { return fw::Result<std::unique_ptr<fw::Backend>>(fw::make_error("cannot open display")); };
  EXPECT_EXIT(run(std::move(options)), ExitedWithCode(101),
              "error while running Quillorbit framework application: cannot open display");
}

/// A headless back-end whose windows cannot be built.
class NoWindowBackend final : public fw::Backend {
public:
  std::string_view name() const override { return "no-window"; }
  std::string page_post_function() const override { return m_inner.page_post_function(); }
  void register_scheme(std::string scheme, std::function<fw::AssetResponse(const std::string&)> handler) override {
    m_inner.register_scheme(std::move(scheme), std::move(handler));
  }
  // create_window is the only member that differs from the headless back end; every other member
  // hands the call on to m_inner unchanged. Start-up therefore gets as far as the setup hook,
  // which fails when it opens the main window.
  fw::Result<std::unique_ptr<fw::NativeWindow>> create_window(const fw::WindowOptions&, fw::WindowCallbacks) override {
    return fw::make_error("the display refused the window");
  }
  void post(std::function<void()> task) override { m_inner.post(std::move(task)); }
  bool on_main_thread() const override { return m_inner.on_main_thread(); }
  int run(std::function<void()> on_ready) override { return m_inner.run(std::move(on_ready)); }
  void quit(int code) override { m_inner.quit(code); }
  std::optional<std::filesystem::path> save_dialog(const fw::SaveDialogOptions& o, fw::NativeWindow* p) override {
    return m_inner.save_dialog(o, p);
  }
  std::optional<std::filesystem::path> folder_dialog(const fw::FolderDialogOptions& o, fw::NativeWindow* p) override {
    return m_inner.folder_dialog(o, p);
  }
  bool message_dialog(const fw::MessageDialogOptions& o, fw::NativeWindow* p) override {
    return m_inner.message_dialog(o, p);
  }
  fw::Result<void> open_uri(const std::string& uri) override { return m_inner.open_uri(uri); }
  std::filesystem::path download_dir() const override { return m_inner.download_dir(); }

private:
  // This is the headless back end that does the real work for every call except window creation.
  fw::HeadlessBackend m_inner;
};

// The window error comes back through the setup hook and is reported as a setup failure, and the
// process exits with 101.
TEST_F(RunTest, SetupFailureStopsWith101) {
  RunOptions options = headless_options();
  options.make_backend = [] { return fw::Result<std::unique_ptr<fw::Backend>>(std::make_unique<NoWindowBackend>()); };
  EXPECT_EXIT(run(std::move(options)), ExitedWithCode(101),
              "Failed to setup app: error encountered during setup hook: the display refused the window");
}

} // namespace
} // namespace quill
