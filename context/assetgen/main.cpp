// Packs the tracked files of the web application into the program at build time:
//   quill_assetgen --root <web folder> --list <file list> --icon <key of the 16 x 16 icon>
//                  --blob <out> --index <out.cpp> --depfile <out.d> [--quality <0-11>]
//                  [--cache <folder of streams kept for the next run>]
// The list holds one path per line, relative to the root. Outputs are rewritten
// only when their contents change, so an unchanged table relinks nothing.
#include "asset_pack.hpp"
#include "file_write.hpp"
#include "index_source.hpp"
#include "png_rgba.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace {

using namespace quill;

bool write_if_different(const std::filesystem::path& path, std::string_view bytes) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in && std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == bytes) return true;
  }
  return assetgen::write_file_atomically(path, bytes);
}

/// A path as a Makefile-style dependency file spells it.
std::string depfile_path(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

fw::Result<std::vector<std::string>> read_list(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return fw::make_error("cannot read the file list " + path.string());
  // An unmerged file is listed once per conflict stage.
  std::set<std::string> files;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) files.insert(line);
  return std::vector<std::string>(files.begin(), files.end());
}

int fail(const std::string& message) {
  std::fprintf(stderr, "quill_assetgen: %s\n", message.c_str());
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  for (const char* required : {"--root", "--list", "--icon", "--blob", "--index", "--depfile"})
    if (!args.contains(required)) return fail(std::string("missing ") + required);
  assetgen::PackOptions options;
  if (args.contains("--quality")) options.quality = std::stoi(args["--quality"]);
  if (args.contains("--cache")) options.cache = args["--cache"];

  const std::filesystem::path root = args["--root"];
  auto files = read_list(args["--list"]);
  if (!files) return fail(files.error());
  auto pack = assetgen::pack_assets(root, files.value(), options);
  if (!pack) return fail(pack.error());

  const auto icon_entry = context::find_asset(pack.value().index(), args["--icon"]);
  if (!icon_entry) return fail("the default icon " + args["--icon"] + " is not among the files");
  std::ifstream icon_file(root / args["--icon"].substr(1), std::ios::binary);
  const std::string icon_png((std::istreambuf_iterator<char>(icon_file)), std::istreambuf_iterator<char>());
  auto icon = assetgen::decode_png_rgba(icon_png);
  if (!icon) return fail(args["--icon"] + ": " + icon.error());
  if (icon.value().width != 16 || icon.value().height != 16) return fail(args["--icon"] + " is not 16 x 16 pixels");

  const auto& blob = pack.value().blob;
  if (!write_if_different(args["--blob"], std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size())))
    return fail("cannot write " + args["--blob"]);
  if (!write_if_different(args["--index"], assetgen::index_source(pack.value(), icon.value(), args["--blob"])))
    return fail("cannot write " + args["--index"]);

  std::string depfile = depfile_path(args["--index"]) + ":";
  for (const auto& file : files.value()) depfile += " \\\n  " + depfile_path((root / file).string());
  depfile += "\n";
  if (!write_if_different(args["--depfile"], depfile)) return fail("cannot write " + args["--depfile"]);
  return 0;
}
