// Another program's file drag for the real-window tests and benchmarks: a small GTK window at the
// screen's top-left corner whose drag (started with the first button) offers one file's URI with
// the copy action, as a file manager does. Driven over standard input and output, one line each:
//
//   quill_drag_source FILE
//
// In:  "offer PATH" offers PATH from the next drag on; the end of input ends the program.
// Out: "shown X Y" once the window is on the screen, X and Y the root point to press;
//      "action N" whenever the target under the pointer changes the drag's action (0: refused);
//      "ended" when a drag has ended.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

struct Source {
  std::string uri;
  GtkWidget* window = nullptr;
  GdkDragContext* drag = nullptr; // the running drag (GTK holds it until drag-end)
  GdkDragAction action = GdkDragAction(0);
};

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string uri_of(const char* path) {
  gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

gboolean watch_action(gpointer data) {
  auto* source = static_cast<Source*>(data);
  if (source->drag == nullptr) return G_SOURCE_CONTINUE;
  const GdkDragAction action = gdk_drag_context_get_selected_action(source->drag);
  if (action != source->action) say("action " + std::to_string(static_cast<int>(action)));
  source->action = action;
  return G_SOURCE_CONTINUE;
}

gboolean read_command(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* source = static_cast<Source*>(data);
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string text(line, length);
  g_free(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.starts_with("offer ")) source->uri = uri_of(text.c_str() + 6);
  return G_SOURCE_CONTINUE;
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  gchar* uris[] = {static_cast<Source*>(user)->uri.data(), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

void on_drag_begin(GtkWidget*, GdkDragContext* drag, gpointer user) { static_cast<Source*>(user)->drag = drag; }

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer user) {
  auto* source = static_cast<Source*>(user);
  source->drag = nullptr;
  source->action = GdkDragAction(0);
  say("ended");
}

gboolean on_map(GtkWidget* window, GdkEvent*, gpointer) {
  gint x = 0;
  gint y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
  say("shown " + std::to_string(x + 60) + " " + std::to_string(y + 60));
  return FALSE;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quill_drag_source FILE\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  Source source{.uri = uri_of(argv[1])};
  source.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(source.window), 120, 120);
  gtk_window_move(GTK_WINDOW(source.window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source.window), box);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), &source);
  g_signal_connect(box, "drag-begin", G_CALLBACK(on_drag_begin), &source);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), &source);
  g_signal_connect(source.window, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(source.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), read_command, &source);
  g_timeout_add(20, watch_action, &source);
  gtk_widget_show_all(source.window);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
