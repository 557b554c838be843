#include "quill/framework/dropped_files.hpp"

#include "quill/framework/assets.hpp"
#include "quill/framework/random_token.hpp"
#include "quill/framework/url.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace quill::fw {
namespace {

constexpr std::string_view address_prefix = "://file/";

/// "scheme://host[:port]" of `page_url`, empty when it has no host.
std::string origin_of(std::string_view page_url) {
  const auto url = parse_url(page_url);
  if (!url || url->host.empty()) return {};
  return url->scheme + "://" + url->host + (url->port.empty() ? "" : ":" + url->port);
}

/// The file at `path` opened for reading if it is a regular file. Non-blocking while it opens,
/// so a named pipe cannot hold the main thread; the descriptor is read from its start later.
std::optional<UniqueFd> open_regular(const std::filesystem::path& path, std::uint64_t& size) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (::fcntl(fd.get(), F_SETFL, 0) != 0) return std::nullopt;
  size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

} // namespace

DroppedFiles::DroppedFiles(Clock clock) : m_clock(std::move(clock)) {}

void DroppedFiles::grant(const std::string& label, const FileDrop& drop) {
  forget_expired();
  // A later drag replaces the grant, whatever it carries.
  m_grants.erase(label);
  if (drop.from_this_program) return; // the page may have written the file list itself
  Grant grant{.files = {}, .at = m_clock()};
  for (const auto& path : drop.paths) {
    std::uint64_t size = 0;
    auto fd = open_regular(path, size);
    if (!fd) continue;
    const std::string name = path.filename().string();
    grant.files.push_back({name, size, std::string(mime_type_by_extension(name)), std::move(*fd)});
  }
  if (!grant.files.empty()) m_grants.emplace(label, std::move(grant));
}

std::vector<DroppedFileOffer> DroppedFiles::take(const std::string& label, std::string_view page_url) {
  forget_expired();
  std::vector<DroppedFileOffer> offers;
  const auto found = m_grants.find(label);
  if (found == m_grants.end()) return offers;
  Grant grant = std::move(found->second);
  m_grants.erase(found);
  const std::string origin = origin_of(page_url);
  for (Opened& file : grant.files) {
    std::string token = random_token(16);
    offers.push_back({file.name, file.size, file.type, std::string(dropped_file_scheme) + std::string(address_prefix) + token});
    m_addresses.emplace(std::move(token), Address{label, origin, std::move(file), m_clock()});
  }
  return offers;
}

std::optional<DroppedFileBody> DroppedFiles::open(const DroppedFileRequest& request) {
  forget_expired();
  const std::string prefix = std::string(dropped_file_scheme) + std::string(address_prefix);
  if (!request.uri.starts_with(prefix)) return std::nullopt;
  const auto found = m_addresses.find(std::string_view(request.uri).substr(prefix.size()));
  if (found == m_addresses.end() || found->second.label != request.window_label) return std::nullopt;
  if (!request.origin.empty() && request.origin != found->second.origin) return std::nullopt;
  Address address = std::move(found->second);
  m_addresses.erase(found);
  return DroppedFileBody{std::move(address.file.fd), address.file.size, std::move(address.file.type),
                         std::move(address.origin)};
}

bool DroppedFiles::has_grant(const std::string& label) const {
  const auto found = m_grants.find(label);
  return found != m_grants.end() && m_clock() - found->second.at <= grant_life;
}

void DroppedFiles::forget_expired() {
  const auto now = m_clock();
  std::erase_if(m_grants, [&](const auto& entry) { return now - entry.second.at > grant_life; });
  std::erase_if(m_addresses, [&](const auto& entry) { return now - entry.second.at > address_life; });
}

} // namespace quill::fw
