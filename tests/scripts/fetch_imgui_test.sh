#!/usr/bin/env bash
# scripts/fetch-imgui against stand-ins for apt-get, apt-cache and dpkg-source, which record every
# call: a sound cache asks nothing of apt, a damaged one is fetched again, and only release 1.90.1
# is taken.
set -euo pipefail

fetch=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/fetch-imgui
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# --- stand-ins --------------------------------------------------------------------------------
stubs=$scratch/bin
mkdir -p "$stubs"
cat >"$stubs/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$STUB_LOG"
list=""
for arg in "$@"; do
  case $arg in Dir::Etc::SourceList=*) list=${arg#Dir::Etc::SourceList=} ;; esac
done
[ -n "$list" ] && cp "$list" "$STUB_LOG.sources"
case " $* " in
  *" source "*)
    tree=imgui-${STUB_UPSTREAM:-1.90.1}+ds
    mkdir -p "$tree/misc/freetype" "$tree/backends"
    printf '#define IMGUI_VERSION       "%s"\n' "${STUB_UPSTREAM:-1.90.1}" >"$tree/imgui.h"
    echo '// FreeType builder' >"$tree/misc/freetype/imgui_freetype.cpp"
    echo '// GLFW backend' >"$tree/backends/imgui_impl_glfw.cpp"
    ;;
esac
STUB
cat >"$stubs/apt-cache" <<'STUB'
#!/usr/bin/env bash
echo "apt-cache $*" >>"$STUB_LOG"
for version in $STUB_VERSIONS; do printf 'Package: imgui\nVersion: %s\n\n' "$version"; done
STUB
printf '#!/bin/sh\nexit 0\n' >"$stubs/dpkg-source"
chmod +x "$stubs"/*

apt_etc=$scratch/etc-apt
mkdir -p "$apt_etc/sources.list.d"
cat >"$apt_etc/sources.list.d/debian.sources" <<'SOURCES'
Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main

Types: deb
# a mirror
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES

cache=$scratch/cache/imgui-src
export STUB_LOG=$scratch/calls STUB_VERSIONS="1.86+ds-1 1.90.1+ds-1"
run_fetch() {
  PATH="$stubs:$PATH" VESPER_IMGUI_SOURCE=$cache VESPER_APT_ETC=$apt_etc "$fetch" >"$scratch/out" 2>&1
}
calls() { if [ -f "$STUB_LOG" ]; then wc -l <"$STUB_LOG"; else echo 0; fi; }

# --- an empty cache is fetched, through the private lists only --------------------------------
run_fetch || fail "first fetch: $(cat "$scratch/out")"
[ -f "$cache/imgui.h" ] || fail "first fetch unpacked no imgui.h"
[ "$(cat "$cache/.vesper-version" 2>/dev/null)" = "1.90.1+ds-1" ] || fail "recorded version"
grep -q '^apt-get .* update$' "$STUB_LOG" || fail "no apt-get update"
grep -q '^apt-get .* source imgui=1.90.1+ds-1$' "$STUB_LOG" || fail "no source download of 1.90.1"
grep -v 'Dir::Etc::SourceParts=/dev/null' "$STUB_LOG" && fail "a call read the system's source parts"
grep -v "Dir::State::Lists=$scratch/cache/" "$STUB_LOG" && fail "a call used the system's lists"
expected_line='deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example/debian trixie main'
[ "$(cat "$STUB_LOG.sources")" = "$expected_line" ] ||
  fail "private sources list: $(cat "$STUB_LOG.sources")"
[ -z "$(find "$scratch/cache" -maxdepth 1 -name '.imgui-fetch.*')" ] || fail "work folder left behind"

# --- a sound cache asks nothing of apt ----------------------------------------------------------
before=$(calls)
run_fetch || fail "second run: $(cat "$scratch/out")"
[ "$(calls)" = "$before" ] || fail "a sound cache called apt again"
[ -s "$scratch/out" ] && fail "a sound cache printed: $(cat "$scratch/out")"

# --- a damaged cache is fetched again -----------------------------------------------------------
for damage in "altered" "missing" "no manifest"; do
  case $damage in
    altered) echo '// changed' >>"$cache/backends/imgui_impl_glfw.cpp" ;;
    missing) rm "$cache/misc/freetype/imgui_freetype.cpp" ;;
    "no manifest") rm "$cache/.vesper-manifest" ;;
  esac
  before=$(calls)
  run_fetch || fail "$damage: refetch failed: $(cat "$scratch/out")"
  [ "$(calls)" -gt "$before" ] || fail "$damage file: not fetched again"
  [ "$(cat "$cache/backends/imgui_impl_glfw.cpp")" = "// GLFW backend" ] ||
    fail "$damage file: the altered file stayed"
  [ -f "$cache/misc/freetype/imgui_freetype.cpp" ] || fail "$damage file: the missing file stayed missing"
done

# --- only upstream 1.90.1, whatever Debian's revision -------------------------------------------
rm -rf "$cache"
STUB_VERSIONS="1.90.1+ds-3" run_fetch || fail "a later Debian revision was refused"
grep -q 'source imgui=1.90.1+ds-3$' "$STUB_LOG" || fail "the later revision was not taken"

rm -rf "$cache"
if STUB_VERSIONS="1.86+ds-1 1.92.2b+ds-1" run_fetch; then fail "took a release other than 1.90.1"; fi
grep -q '1.90.1' "$scratch/out" || fail "the refusal does not name 1.90.1: $(cat "$scratch/out")"
[ -e "$cache" ] && fail "a refused release left a cache"

# A package whose sources say another release is refused too, and an earlier sound cache stays.
STUB_VERSIONS="1.90.1+ds-1" run_fetch || fail "refetch"
echo '// changed' >>"$cache/imgui.h"
if STUB_UPSTREAM=1.90.2 run_fetch; then fail "took sources of release 1.90.2"; fi
[ -f "$cache/imgui.h" ] || fail "a refused fetch removed the cache"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "fetch-imgui: all checks passed"
