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
/// `ready` holds (the page has seen the drag there), ending when the drag has ended.
inline std::vector<Scenario::Step> drag_file(const std::unique_ptr<DragSourceProcess>& source,
                                             std::function<GdkPoint()> point, std::function<bool()> ready) {
  auto ended_before = std::make_shared<int>(0);
  std::vector<Scenario::Step> steps{
      [&source, ended_before] {
        if (!source || !source->shown()) return false;
        *ended_before = source->drags_ended();
        move_pointer(source->centre().x, source->centre().y);
        return true;
      },
      [] {
        press_button(true);
        return true;
      },
      [&source] {
        // Past GTK's drag threshold: the drag starts.
        move_pointer(source->centre().x + 16, source->centre().y + 16);
        return true;
      },
  };
  for (auto& step : drop_at(std::move(point), std::move(ready))) steps.push_back(std::move(step));
  steps.push_back([&source, ended_before] { return source->drags_ended() > *ended_before; });
  return steps;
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
      [start] {
        move_pointer(start->x + 16, start->y + 16); // past the drag threshold
        return true;
      },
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
