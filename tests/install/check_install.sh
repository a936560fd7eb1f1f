#!/usr/bin/env bash
# Stages an install of a build into a temporary DESTDIR and checks what lands there: exactly the
# files the package carries, where desktops look for them, and each in a form its readers accept.
#
#   check_install.sh BUILD-FOLDER APP-ID
set -euo pipefail

build=$1
app_id=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null

icon_sizes=(16 24 32 48 64 128 256)
expected=(
  usr/bin/vesper
  usr/bin/vesper-call
  usr/bin/vesper-devserver
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  usr/share/man/man1/vesper.1.gz
  usr/share/man/man1/vesper-call.1.gz
  usr/share/man/man1/vesper-devserver.1.gz
  usr/share/doc/vesper/copyright
  usr/share/doc/vesper/changelog.gz
)
for size in "${icon_sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done

found=$(cd "$stage" && find . -mindepth 1 ! -type d | sed 's|^\./||' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [ "$found" != "$wanted" ]; then
  fail "the installed files differ from the list (- missing, + unexpected):"
  diff <(echo "$wanted") <(echo "$found") | grep '^[<>]' | sed 's/^</-/; s/^>/+/' >&2 || true
fi

# Installed under /usr/local, as from a build without a package, the same files land under it.
local_stage="$stage/local-prefix"
DESTDIR=$local_stage cmake --install "$build" --prefix /usr/local >/dev/null
found_local=$(cd "$local_stage" && find . -mindepth 1 ! -type d | sed 's|^\./||' | LC_ALL=C sort)
if [ "$found_local" != "$(echo "$wanted" | sed 's|^usr/|usr/local/|')" ]; then
  fail "an install with --prefix /usr/local holds other files: $found_local"
fi
rm -rf "$local_stage"

for program in vesper vesper-call vesper-devserver; do
  [ -x "$stage/usr/bin/$program" ] || fail "usr/bin/$program is not executable"
done
odd_folders=$(find "$stage/usr" -type d ! -perm 0755)
[ -z "$odd_folders" ] || fail "folders not 0755: $odd_folders"

# The launcher entry: valid, and naming the window class the shell gives the window.
desktop="$stage/usr/share/applications/$app_id.desktop"
if ! report=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$report" ]; then
  fail "desktop-file-validate: $report"
fi
for line in "Name=Vesper" "Exec=vesper" "Icon=$app_id" "Categories=Network;Chat;InstantMessaging;" \
  "StartupWMClass=Vesper"; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks $line"
done

# The metainfo on its own, then together with the entry and the icons it points at.
if ! report=$(appstreamcli validate --no-net --no-color "$stage/usr/share/metainfo/$app_id.metainfo.xml" 2>&1); then
  fail "appstreamcli validate: $report"
fi
if ! report=$(appstreamcli validate-tree --no-net --no-color "$stage" 2>&1); then
  fail "appstreamcli validate-tree: $report"
fi

# Each icon is a PNG of its folder's size (width and height are bytes 16 to 23 of the header).
for size in "${icon_sizes[@]}"; do
  icon="$stage/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ -f "$icon" ] || continue
  signature=$(od -An -tx1 -N8 "$icon" | tr -d ' \n')
  dimensions=$(od -An -tu4 --endian=big -j16 -N8 "$icon" | xargs)
  [ "$signature" = 89504e470d0a1a0a ] || fail "$icon is not a PNG"
  [ "$dimensions" = "$size $size" ] || fail "$icon is $dimensions, not $size $size"
done

# Compressed without a name or time stamp, and the manual pages read without complaint.
for file in "$stage"/usr/share/man/man1/*.gz "$stage/usr/share/doc/vesper/changelog.gz"; do
  gzip -t "$file" || fail "$file is not gzip"
  flags=$(od -An -tu1 -j3 -N1 "$file" | xargs)
  mtime=$(od -An -tu4 -j4 -N4 "$file" | xargs)
  [ "$flags" = 0 ] && [ "$mtime" = 0 ] || fail "$file carries a name or a time stamp"
done
if command -v man >/dev/null; then
  for page in "$stage"/usr/share/man/man1/*.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
  done
else
  echo "man is not installed: the manual pages were not rendered"
fi
zcat "$stage/usr/share/doc/vesper/changelog.gz" | head -n 1 | grep -q '^vesper (' ||
  fail "the changelog does not start with a vesper entry"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  "$stage/usr/share/doc/vesper/copyright" || fail "the copyright file is not in the machine-readable form"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the staged install holds ${#expected[@]} files, all in place"
