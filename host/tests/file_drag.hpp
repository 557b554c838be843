#pragma once

// Real drags onto the main window's page under Xvfb, with a real pointer (XTest): a file from
// the drag source program, or an element of the page itself.

#include "drag_source_process.hpp"
#include "scenario.hpp"
#include "x_input.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quill::testing {

/// The main window's browser control, once it is on the screen.
inline GtkWidget* shown_web_view() {
  GtkWidget* view = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* child = GTK_IS_BIN(item->data) ? gtk_bin_get_child(GTK_BIN(item->data)) : nullptr;
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child) && gtk_widget_get_mapped(child)) view = child;
  }
  g_list_free(windows);
  return view;
}

/// The root coordinates of the main window's page origin.
inline std::optional<GdkPoint> page_origin() {
  GtkWidget* view = shown_web_view();
  return view ? std::optional<GdkPoint>(screen_origin(view)) : std::nullopt;
}

/// A step done on the tick after it is first run: the web process sees one input before the next.
inline Scenario::Step next_tick() {
  return [waited = std::make_shared<bool>(false)] { return std::exchange(*waited, true); };
}

/// Steps that move the held drag to `point` of the page (CSS pixels) and release it once
/// `ready` holds: each motion brings the page a dragover.
inline std::vector<Scenario::Step> drop_at(std::function<GdkPoint()> point, std::function<bool()> ready) {
  auto target = std::make_shared<GdkPoint>();
  return {
      [point, target] {
        const auto origin = page_origin();
        if (!origin) return false;
        const GdkPoint at = point();
        *target = {origin->x + at.x, origin->y + at.y};
        move_pointer(target->x - 1, target->y - 1);
        return true;
      },
      [target, ready, moved = std::make_shared<bool>(false)] {
        *moved = !*moved;
        move_pointer(target->x + (*moved ? 0 : 1), target->y);
        return ready();
      },
      [] {
        press_button(false);
        return true;
      },
  };
}

/// A real drag of the source's file to `point` of the page (CSS pixels), released once
/// `ready` holds (the page has seen the drag there), done when the drag has ended. Under a
/// loaded X server a drag now and then never reaches the page: an attempt not ready within
/// 15 s is taken back to the source, let go there and made again, up to 5 times.
inline std::vector<Scenario::Step> drag_file(const std::unique_ptr<DragSourceProcess>& source,
                                             std::function<GdkPoint()> point, std::function<bool()> ready) {
  enum class Phase { start, press, threshold, target, wait_ready, release, ended };
  struct Attempt {
    Phase phase = Phase::start;
    int made = 0;
    int ended_before = 0;
    bool lost = false;
    gint64 deadline = 0;
    GdkPoint target{};
    bool moved = false;
  };
  constexpr int attempts = 5;
  constexpr gint64 patience = 15 * G_USEC_PER_SEC;
  constexpr gint64 end_wait = 5 * G_USEC_PER_SEC;
  auto at = std::make_shared<Attempt>();
  // One phase per tick: the source program gets each press and motion before the next.
  return {[&source, point = std::move(point), ready = std::move(ready), at] {
    const gint64 now = g_get_monotonic_time();
    switch (at->phase) {
    case Phase::start:
      if (!source || !source->shown()) return false;
      at->ended_before = source->drags_ended();
      at->lost = false;
      move_pointer(source->centre().x, source->centre().y);
      at->phase = Phase::press;
      return false;
    case Phase::press:
      press_button(true);
      at->phase = Phase::threshold;
      return false;
    case Phase::threshold:
      // Past GTK's drag threshold: the drag starts.
      move_pointer(source->centre().x + 16, source->centre().y + 16);
      at->phase = Phase::target;
      return false;
    case Phase::target: {
      const auto origin = page_origin();
      if (!origin) return false;
      const GdkPoint to = point();
      at->target = {origin->x + to.x, origin->y + to.y};
      move_pointer(at->target.x - 1, at->target.y - 1);
      at->deadline = now + patience;
      at->phase = Phase::wait_ready;
      return false;
    }
    case Phase::wait_ready:
      // Each motion brings the page a dragover.
      at->moved = !at->moved;
      move_pointer(at->target.x + (at->moved ? 0 : 1), at->target.y);
      if (ready()) {
        at->phase = Phase::release;
      } else if (now > at->deadline && at->made + 1 < attempts) {
        at->lost = true; // let go over the source, where no drop reaches the page
        move_pointer(source->centre().x, source->centre().y);
        at->phase = Phase::release;
      }
      return false;
    case Phase::release:
      press_button(false);
      at->deadline = now + end_wait;
      at->phase = Phase::ended;
      return false;
    case Phase::ended:
      if (source->drags_ended() <= at->ended_before && !(at->lost && now > at->deadline)) return false;
      if (!at->lost) return true;
      ++at->made;
      at->phase = Phase::start;
      return false;
    }
    return false;
  }};
}

/// A real drag of the page's element at `from` to `to` (CSS pixels), released once `ready`
/// holds: the page's own drag, which WebKit runs as a drag of this program.
inline std::vector<Scenario::Step> drag_in_page(std::function<GdkPoint()> from, std::function<GdkPoint()> to,
                                                std::function<bool()> ready) {
  auto start = std::make_shared<GdkPoint>();
  std::vector<Scenario::Step> steps{
      [from, start] {
        const auto origin = page_origin();
        if (!origin) return false;
        *start = {origin->x + from().x, origin->y + from().y};
        move_pointer(start->x, start->y);
        return true;
      },
      [] {
        press_button(true);
        return true;
      },
      next_tick(),
      [start] {
        move_pointer(start->x + 16, start->y + 16); // past the drag threshold
        return true;
      },
      next_tick(),
  };
  for (auto& step : drop_at(std::move(to), std::move(ready))) steps.push_back(std::move(step));
  return steps;
}

/// Ready to drop once the page has seen the drag (`seen`) and the window has told the
/// source that it takes the drop there: released earlier, the source would cancel it.
inline std::function<bool()> taken_where(const std::unique_ptr<DragSourceProcess>& source, Scenario::Step seen) {
  return [&source, seen = std::move(seen)] { return seen() && source->target_takes_it(); };
}

} // namespace quill::testing
