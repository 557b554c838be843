/*
 * Streams a URL into a cache file over one reusable libcurl easy handle. The constructor starts
 * libcurl once per process, creates the handle and sets the options that every transfer shares.
 * download then sets only the URL and the CacheFileWriter that on_body feeds, runs the transfer
 * and commits the file only when it succeeded. Any early return drops the writer, which removes
 * its temporary file.
 */
#include "dragbridge/download.hpp"

#include "dragbridge/cache_file.hpp"

#include <curl/curl.h>

#include <mutex>

namespace quill {
namespace {

void global_init_once() {
  static std::once_flag once;
  // call_once keeps the global set-up to a single run even when Downloaders are built on several
  // pool threads at once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  // user is the writer given through CURLOPT_WRITEDATA in download.
  auto* file = static_cast<CacheFileWriter*>(user);
  // Any other count than the one given makes libcurl stop with a write error.
  return file->write(data, size * count) ? size * count : 0;
}

/// The options every transfer of the handle keeps; false when one is refused.
bool set_fixed_options(CURL* handle, const DownloadOptions& options) {
  bool set = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  set = set && curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  set = set && curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
  set = set && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  set = set && curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L) == CURLE_OK; // status 400 and above fails
  set = set && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;    // pool threads take no signals
  // Both durations are whole seconds, cast to the long that these libcurl options take.
  const auto connect_timeout = static_cast<long>(options.connect_timeout.count());
  const auto low_speed_time = static_cast<long>(options.low_speed_time.count());
  set = set && curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connect_timeout) == CURLE_OK;
  set = set && curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes) == CURLE_OK;
  set = set && curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, low_speed_time) == CURLE_OK;
  set = set && curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024) == CURLE_OK;
  return set && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
}

} // namespace

void Downloader::Cleanup::operator()(void* handle) const { curl_easy_cleanup(handle); }

Downloader::Downloader(const DownloadOptions& options) {
  global_init_once();
  m_curl.reset(curl_easy_init());
  // A handle that refuses any option is dropped, so every later download fails at once instead of
  // running with partial settings.
  if (m_curl && !set_fixed_options(m_curl.get(), options)) m_curl.reset();
}

bool Downloader::download(const std::string& url, const std::filesystem::path& path) {
  // The prefix test only turns away other schemes early; the protocol options set in the
  // constructor restrict the transfer and its redirects.
  if (!m_curl || !url.starts_with("http")) return false;
  auto file = CacheFileWriter::open(path);
  if (!file) return false;
  CURL* handle = m_curl.get();
  const bool set = curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                   curl_easy_setopt(handle, CURLOPT_WRITEDATA, &*file) == CURLE_OK;
  if (!set || curl_easy_perform(handle) != CURLE_OK) return false;
  return file->commit();
}

} // namespace quill
