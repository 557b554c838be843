/*
 * Wraps one native web view: calls from any thread run at once on the main thread or are posted
 * there through App, and each deferred call re-checks that the window is still alive and open.
 * Callbacks awaiting a page reply sit in m_pending under increasing ids until settle delivers each
 * one once.
 */
#include "quill/framework/window.hpp"

#include "quill/framework/app.hpp"
#include "quill/framework/url.hpp"

namespace quill::fw {

Window::Window(App& app, std::string label) : m_app(app), m_label(std::move(label)) {}

Window::~Window() = default;

void Window::eval(std::string script) {
  // Holding only a weak reference keeps a posted run from holding the window alive, and skips the
  // script if the window was destroyed or closed first.
  auto run = [weak = weak_from_this(), script = std::move(script)] {
    if (auto self = weak.lock(); self && self->is_open()) self->m_native->evaluate(script);
  };
  if (m_app.on_main_thread())
    run();
  else
    m_app.post(std::move(run));
}

void Window::eval_at(std::string page_url, std::string script) {
  // The address is read when the script is about to run: a navigation since the call counts.
  auto run = [weak = weak_from_this(), page_url = std::move(page_url), script = std::move(script)] {
    if (auto self = weak.lock(); self && self->is_open() && same_origin(page_url, self->m_native->url()))
      self->m_native->evaluate(script);
  };
  if (m_app.on_main_thread())
    run();
  else
    m_app.post(std::move(run));
}

void Window::set_focus() {
  auto run = [weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->is_open()) self->m_native->focus();
  };
  if (m_app.on_main_thread())
    run();
  else
    m_app.post(std::move(run));
}

std::string Window::url() const { return is_open() ? m_native->url() : std::string(); }

void Window::navigate(const std::string& url) {
  if (is_open()) m_native->navigate(url);
}

void Window::eval_with_result(const std::string& script, std::function<void(Result<std::string>)> done) {
  if (!is_open()) return done(make_error("the window is closed"));
  m_native->evaluate_with_result(script, std::move(done));
}

void Window::start_file_drag(const std::vector<std::filesystem::path>& files) {
  if (is_open()) m_native->start_file_drag(files);
}

void Window::close() {
  if (is_open()) m_native->close();
}

// From here on settle ignores every reply, and callbacks still waiting are dropped without being
// called.
void Window::mark_closed() {
  m_closed = true;
  m_pending.clear();
  m_unanswered.clear();
}

void Window::detach() {
  mark_closed();
  m_native.reset();
}

std::uint64_t Window::add_pending(std::function<void(std::string)> reply) {
  const std::uint64_t id = m_next_call++;
  m_pending.emplace(id, std::move(reply));
  return id;
}

void Window::settle(std::uint64_t id, std::string reply) {
  if (m_closed) return;
  const auto it = m_pending.find(id);
  if (it == m_pending.end()) return;
  // Moving the callback out and erasing its entry before calling it makes a repeated settle for
  // the same id do nothing.
  auto deliver = std::move(it->second);
  m_pending.erase(it);
  if (deliver) deliver(std::move(reply));
}

} // namespace quill::fw
