#pragma once

#include "quill/framework/assets.hpp"
#include "quill/framework/dropped_files.hpp"
#include "quill/framework/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill::fw {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

/// An image as straight (not premultiplied) 8-bit RGBA, rows top to bottom.
struct RgbaImageView {
  unsigned width = 0;
  unsigned height = 0;
  std::span<const std::uint8_t> pixels; // width * height * 4 bytes
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

/// One event of a download that a page started.
struct DownloadEvent {
  enum class Kind { requested, finished } kind = Kind::requested;
  std::string url;
  /// requested: the proposed destination, which the handler may replace;
  /// finished: the final path.
  std::filesystem::path destination;
  /// requested: the handler's word that the user agreed to replace a file at `destination`.
  bool allow_overwrite = false;
  bool success = false; // finished only
};

/// Answers true to let a requested download go on, false to cancel it.
using DownloadHandler = std::function<bool(DownloadEvent&)>;

/// A step of a main-frame load: a navigation began, or its document finished loading.
struct PageLoadEvent {
  enum class Kind { started, finished } kind = Kind::started;
  std::string url;
};

struct WindowOptions {
  std::string label;
  std::string url;
  std::string title;
  /// Names the program to the desktop (X11 window class, Wayland app id), which
  /// finds its desktop entry and icon by it; empty keeps the platform's default.
  std::string application_id;
  /// The program's name for people, which the platform shows for a window without a title of
  /// its own (dialogs among them) in place of the id; empty keeps the platform's default.
  std::string application_name;
  Size inner_size{800, 600};
  Size min_inner_size{0, 0};
  bool resizable = true;
  bool centered = false;
  std::optional<Rgba> background; // window and browser control
  /// False: files dropped on the window reach the page as ordinary
  /// drag-and-drop events. No back-end intercepts drops yet.
  bool intercept_file_drops = false;
  /// True: the local files that another program drops on the browser control are also kept
  /// for the page to take once (`plugin:drop|take`, answering its next file chooser), since this
  /// WebKitGTK hands a page no File for a drop. The page's drag-and-drop events are unchanged.
  bool grant_dropped_files = false;
  /// False: the browser control paints every frame on the CPU, only the parts that changed,
  /// instead of compositing its layers with OpenGL. Where OpenGL itself runs on the CPU (no GPU),
  /// compositing redraws the whole window on every frame of any animation, at a cost of cores.
  bool accelerated_compositing = true;
  /// Run at document start in the main frame only, in this order.
  std::vector<std::string> startup_scripts;
  DownloadHandler on_download;
  std::function<void(const PageLoadEvent&)> on_page_load; // main thread
  // PNG images, empty for the platform's default. The bytes must outlive the
  // window (e.g. compiled into the program); each is decoded once.
  std::span<const std::byte> icon_png;       // the window's icon
  std::span<const std::byte> drag_image_png; // under the cursor during every file drag
  /// The icon when `icon_png` is empty; the application fills in its default.
  RgbaImageView icon_rgba;
};

/// One message that a page posted to the host.
struct PageMessage {
  std::string page_url; // the address of the main-frame document that posted it
  std::string body;
  /// Main thread only, at most once. Dropping it unanswered is allowed.
  std::function<void(std::string reply)> reply;
};

struct WindowCallbacks {
  std::function<void(PageMessage)> on_message; // main thread
  std::function<void()> on_closed;             // main thread
  /// Files dropped on a window whose options grant dropped files (main thread).
  std::function<void(const FileDrop&)> on_file_drop;
  /// A file chooser that the page opens (`multiple`: its input takes several files): the files
  /// to answer it with, none to cancel it, or nothing to show the platform's dialog (main thread).
  std::function<std::optional<std::vector<std::filesystem::path>>(bool multiple)> on_file_chooser;
};

/// The platform part of one window with its browser control. Main thread only.
class NativeWindow {
public:
  virtual ~NativeWindow() = default;
  virtual void evaluate(const std::string& script) = 0;
  /// `done` gets the value's JSON text (or an error) on the main thread.
  virtual void evaluate_with_result(const std::string& script, std::function<void(Result<std::string>)> done) = 0;
  virtual void navigate(const std::string& url) = 0;
  virtual std::string url() const = 0;
  virtual std::string title() const = 0;
  virtual Size inner_size() const = 0;
  virtual void focus() = 0;
  /// Runs the platform's file drag with copy effect and the window's drag
  /// image; returns when it ended.
  virtual void start_file_drag(const std::vector<std::filesystem::path>& files) = 0;
  virtual void close() = 0;
};

struct SaveDialogOptions {
  std::string title; ///< empty: the platform's usual title for saving a file ("Save File")
  std::string default_name;
  std::filesystem::path start_dir;
};

struct FolderDialogOptions {
  std::string title; ///< empty: the platform's usual title for choosing a folder ("Select Folder")
  std::filesystem::path start_dir;
};

struct MessageDialogOptions {
  std::string title;
  std::string message;
  bool with_cancel = false;
};

/// One platform: GTK/WebKitGTK or headless. Everything here is main-thread
/// only unless marked otherwise.
class Backend {
public:
  virtual ~Backend() = default;

  virtual std::string_view name() const = 0;
  /// Script text of a function (message text) -> promise of the reply text.
  virtual std::string page_post_function() const = 0;
  /// Before any window: serve requests under `scheme` from `handler`.
  virtual void register_scheme(std::string scheme, std::function<AssetResponse(const std::string& uri)> handler) = 0;
  virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowOptions& options, WindowCallbacks callbacks) = 0;

  /// Safe from any thread: runs `task` on the main thread.
  virtual void post(std::function<void()> task) = 0;
  /// Safe from any thread.
  virtual bool on_main_thread() const = 0;
  /// Runs the event loop; `on_ready` runs once inside it. Returns the exit code.
  virtual int run(std::function<void()> on_ready) = 0;
  virtual void quit(int exit_code) = 0;

  // Dialogs block (in a nested loop) until the user answers.
  virtual std::optional<std::filesystem::path> save_dialog(const SaveDialogOptions& options, NativeWindow* parent) = 0;
  virtual std::optional<std::filesystem::path> folder_dialog(const FolderDialogOptions& options, NativeWindow* parent) = 0;
  virtual bool message_dialog(const MessageDialogOptions& options, NativeWindow* parent) = 0;

  /// Opens an address or a folder with the system's default handler.
  virtual Result<void> open_uri(const std::string& uri) = 0;
  virtual std::filesystem::path download_dir() const = 0;
};

} // namespace quill::fw
