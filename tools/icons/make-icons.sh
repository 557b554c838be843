#!/usr/bin/env bash
# Renders the application icon (web/icon.svg) into the icon files the pages
# link and the host embeds (web/icons/icon_128x128.png is its drag image), and
# web/favicon.ico. The results are committed: run this after changing the SVG.
#
#   tools/icons/make-icons.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
ROOT=$(repo_root)
cd "$ROOT/web"

command -v rsvg-convert >/dev/null || {
  echo "needs rsvg-convert (Debian package librsvg2-bin; tools/setup.sh deps installs it)" >&2
  exit 1
}

WORK=$(mktemp -d /tmp/quill-icons-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# render FILE SIZE: a SIZE x SIZE 8-bit RGBA PNG.
render() { rsvg-convert --width "$2" --height "$2" --format png icon.svg --output "$1"; }

mkdir -p icons
render favicon-google.png 96
for size in 16 32 128 256 512 1024; do
  render "icons/icon_${size}x${size}.png" "$size"
done
render icons/icon_32x32@2x.png 64

# favicon.ico: an icon directory whose images are PNGs (read by every current browser).
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '%s%s' "$(le16 $(($1 & 65535)))" "$(le16 $(($1 >> 16 & 65535)))"; }
sizes=(16 32 48)
offset=$((6 + 16 * ${#sizes[@]}))
header="$(le16 0)$(le16 1)$(le16 ${#sizes[@]})"
for size in "${sizes[@]}"; do
  render "$WORK/$size.png" "$size"
  bytes=$(stat -c %s "$WORK/$size.png")
  # width, height, no palette, reserved, 1 plane, 32 bits, length, offset
  header+="$(le16 $((size | size << 8)))$(le16 0)$(le16 1)$(le16 32)$(le32 "$bytes")$(le32 "$offset")"
  offset=$((offset + bytes))
done
{
  printf "$header"
  for size in "${sizes[@]}"; do cat "$WORK/$size.png"; done
} >favicon.ico

log "icons written under web/ (favicon-google.png, favicon.ico, icons/icon_*.png)"
