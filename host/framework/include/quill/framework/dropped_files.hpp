#pragma once

#include "quill/framework/unique_fd.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::fw {

/// The scheme of the one-time addresses under which pages read dropped files.
inline constexpr std::string_view dropped_file_scheme = "quilldrop";

/// Local files dropped on a window, as the platform reports them.
struct FileDrop {
  std::vector<std::filesystem::path> paths;
  /// The drag began in this program (a page's own drag, whose file list the page wrote).
  bool from_this_program = false;
};

/// One dropped file as the page is told of it.
struct DroppedFileOffer {
  std::string name;
  std::uint64_t size = 0;
  std::string type; // by extension, empty when unknown (as a browser gives a dropped file)
  std::string url;  // one-time address under `dropped_file_scheme`
};

/// The answer to a request for a dropped file: the file opened at the drop, read from its start.
struct DroppedFileBody {
  UniqueFd fd;
  std::uint64_t size = 0;
  std::string type;
  std::string allow_origin; // the origin of the page that took the file
};

/// A request under `dropped_file_scheme`.
struct DroppedFileRequest {
  std::string uri;
  std::string window_label; // the window whose browser control asked
  std::string origin;       // the request's Origin header, empty when it had none
};

/// Files that other programs dropped on windows, handed to pages: the files of a drop once, to
/// the page of the window it landed on, each through an address that works once. Only regular
/// files are kept, opened at the drop, so a later swap of the path changes nothing. Main thread only.
class DroppedFiles {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds grant_life{10};   // from the drop to the page's take
  static constexpr std::chrono::seconds address_life{60}; // from the take to the request

  explicit DroppedFiles(Clock clock = &std::chrono::steady_clock::now);

  /// A drop on window `label`; it replaces whatever that window was granted before.
  void grant(const std::string& label, const FileDrop& drop);
  /// The files of the last drop on `label` for the page at `page_url`; afterwards the drop is gone.
  std::vector<DroppedFileOffer> take(const std::string& label, std::string_view page_url);
  /// The file behind an address that `take` gave, once, to its own window and origin.
  std::optional<DroppedFileBody> open(const DroppedFileRequest& request);
  /// Whether window `label` holds a drop that its page has not taken.
  bool has_grant(const std::string& label) const;

private:
  struct Opened {
    std::string name;
    std::uint64_t size = 0;
    std::string type;
    UniqueFd fd;
  };
  struct Grant {
    std::vector<Opened> files;
    std::chrono::steady_clock::time_point at;
  };
  struct Address {
    std::string label;
    std::string origin;
    Opened file;
    std::chrono::steady_clock::time_point at;
  };
  void forget_expired();

  Clock m_clock;
  std::map<std::string, Grant, std::less<>> m_grants;      // by window label
  std::map<std::string, Address, std::less<>> m_addresses; // by token
};

} // namespace quill::fw
