#include "lib/dispatch.hpp"

#include "dragbridge/drag_commands.hpp"
#include "lib/answers.hpp"
#include "lib/auth_session.hpp"
#include "multisave/multi_save_commands.hpp"
#include "quill/framework/json_read.hpp"

namespace quill {
namespace {

// Arguments are read in the command table's order; the first that cannot be
// read rejects the call and no handler runs.
#define QUILL_READ(variable, key, reader)                                                                             \
  auto variable = call.arg(key, reader);                                                                               \
  if (!variable) return call.responder().reject(variable.error())

void run_drag_prefetch(fw::Invoke& call) {
  const auto& window = call.window();
  DragState& state = call.app().state<DragState>();
  QUILL_READ(stems, "stems", read_stems);
  QUILL_READ(token, "token", fw::read_string);
  answer(call.responder(),
         drag_prefetch(call.app().tasks(), window, state, std::move(stems).value(), std::move(token).value()));
}

void run_drag_cache_wav(fw::Invoke& call) {
  const auto& window = call.window();
  DragState& state = call.app().state<DragState>();
  QUILL_READ(key, "key", fw::read_string);
  QUILL_READ(name, "name", fw::read_string);
  QUILL_READ(b64, "b64", fw::read_string);
  answer(call.responder(),
         drag_cache_wav(call.app().tasks(), window, state, std::move(key).value(), std::move(name).value(),
                        std::move(b64).value()));
}

void run_drag_arm(fw::Invoke& call) {
  fw::App& app = call.app();
  const auto& window = call.window();
  DragState& state = app.state<DragState>();
  QUILL_READ(stems, "stems", read_stems);
  answer(call.responder(), drag_arm(app, window, state, std::move(stems).value()));
}

void run_multi_save_file(fw::Invoke& call) {
  MultiSaveState& state = call.app().state<MultiSaveState>();
  QUILL_READ(filename, "filename", fw::read_string);
  QUILL_READ(data, "data", fw::read_string);
  answer(call.responder(), multi_save_file(state, std::move(filename).value(), std::move(data).value()));
}

void run_auth_session_save(fw::Invoke& call) {
  fw::App& app = call.app();
  QUILL_READ(data, "data", fw::read_string);
  answer(call.responder(), auth_session_save(app, std::move(data).value()));
}

#undef QUILL_READ

/// Moves the call, unread, into a task: its arguments (a large Base64 text
/// among them) are read off the main thread.
void spawn(fw::Invoke& call, void (*body)(fw::Invoke&)) {
  fw::App& app = call.app();
  app.tasks().spawn([call = std::move(call), body]() mutable { body(call); });
}

} // namespace

bool dispatch_command(fw::Invoke& call) {
  const std::string& name = call.command();
  if (name == "drag_prefetch") {
    spawn(call, run_drag_prefetch);
  } else if (name == "drag_cache_wav") {
    spawn(call, run_drag_cache_wav);
  } else if (name == "drag_arm") {
    run_drag_arm(call);
  } else if (name == "drag_disarm") {
    answer_nothing(call.responder());
  } else if (name == "multi_save_begin") {
    answer(call.responder(), multi_save_begin(call.app(), call.app().state<MultiSaveState>()));
  } else if (name == "multi_save_file") {
    run_multi_save_file(call);
  } else if (name == "multi_save_end") {
    answer(call.responder(), multi_save_end(call.app(), call.app().state<MultiSaveState>()));
  } else if (name == "auth_session_save") {
    run_auth_session_save(call);
  } else if (name == "auth_session_load") {
    answer(call.responder(), auth_session_load(call.app()));
  } else if (name == "auth_session_clear") {
    answer(call.responder(), auth_session_clear(call.app()));
  } else {
    return false;
  }
  return true;
}

std::shared_ptr<fw::Window> get_main_window(const fw::App& app) {
  auto window = app.get_window("main");
  return window && window->is_open() ? window : nullptr;
}

} // namespace quill
