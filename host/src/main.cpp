#include "lib/run.hpp"
#include "quill/framework/gtk.backend.hpp"
#include "quill/framework/headless.backend.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace quill {

/// The process entry: 0 when the program ends normally, 101 when it fails.
int program_entry(int argc, char** argv) {
  RunOptions options;
  options.args.assign(argv, argv + argc);
  // `--headless` (or QUILL_BACKEND=headless) starts without a GUI: a smoke run
  // that builds everything, runs the setup routine and ends.
  bool headless = false;
  for (const auto& arg : options.args) headless = headless || arg == "--headless";
  if (const char* choice = std::getenv("QUILL_BACKEND")) headless = headless || std::string_view(choice) == "headless";
  options.make_backend = [headless]() -> fw::Result<std::unique_ptr<fw::Backend>> {
    if (headless) return std::unique_ptr<fw::Backend>(std::make_unique<fw::HeadlessBackend>());
    return fw::make_gtk_backend();
  };
  try {
    return run(std::move(options));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Quillorbit failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Quillorbit failed\n");
  }
  return 101;
}

} // namespace quill

int main(int argc, char** argv) { return quill::program_entry(argc, argv); }
