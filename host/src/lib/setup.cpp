/*
 * Opens the main window and wires its link and download handling. The window loads the web
 * origin's root, with accelerated compositing only when a GPU render node is present, and gets a
 * third start-up script when none is. Once the window exists, setup subscribes the deep-link
 * listener and forwards the link that started the program, if there was one.
 */
#include "lib/setup.hpp"

#include "lib/app_icon.hpp"
#include "lib/gpu_probe.hpp"
#include "lib/link_forwarding.hpp"
#include "lib/on_download.hpp"
#include "lib/startup_scripts.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/plugins/deep_link.hpp"

namespace quill {

fw::Result<void> setup(fw::App& app) {
  const std::string version = app.package_info().version.to_string();
  const std::string address = std::string(context::web_origin()) + "/";
  constexpr fw::Rgba background{5, 5, 5, 255};
  // Probed once: the same answer decides compositing and the software-drawing script.
  const bool gpu = gpu_render_node_present();

  fw::WindowOptions options{
      .label = "main",
      .url = address,
      .title = "Quillorbit",
      .application_id = app.config().identifier,
      .application_name = app.config().product_name,
      .inner_size = {1280, 800},
      .min_inner_size = {900, 600},
      .resizable = true,
      .centered = true,
      .background = background,
      .intercept_file_drops = false,
      .grant_dropped_files = true,
      .accelerated_compositing = gpu,
      .startup_scripts = {desktop_bridge_script(), host_info_script(version)},
      .on_download = [&app](fw::DownloadEvent& event) { return on_download(app, event); },
      .on_page_load = [&app](const fw::PageLoadEvent& load) { on_main_page_load(app, load); },
      .icon_png = app_icon_png(),
      .drag_image_png = app_icon_png(),
  };
  // Appended after the two fixed scripts, so it runs third.
  if (!gpu) options.startup_scripts.push_back(software_drawing_script());
  auto window = app.create_window(std::move(options));
  // The window error is passed on as setup's own failure, which also keeps on_started from
  // running.
  if (!window) return fw::make_error(window.error());

  app.listen(std::string(fw::deep_link_event), [&app](const fw::Event& event) { on_deep_link(app, event); });
  // The link that started the program was announced before anyone listened: it waits for the page.
  if (const auto* links = app.plugin<fw::DeepLinkPlugin>(); links && links->current() && !links->current()->empty())
    forward_link(app, links->current()->front());
  // Reaching here means the window exists and the listener is subscribed.
  return {};
}

} // namespace quill
