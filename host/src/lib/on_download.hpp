#pragma once

#include "quill/framework/app.hpp"

#include <filesystem>
#include <string>

namespace quill {

/// The name the save dialog proposes: the proposed destination's file name,
/// or "stem.wav" when it has none or it is not valid UTF-8.
std::string proposed_download_name(const std::filesystem::path& destination);

/// The main window's download handler: asks where a requested download goes, in
/// a dialog that starts in the download folder and confirms before replacing a
/// file. False cancels the download.
bool on_download(fw::App& app, fw::DownloadEvent& event);

} // namespace quill
