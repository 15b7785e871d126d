# Builds the Debian packages of this source tree, the game and its score server,
# with scripts/package in a scratch Release build, unpacks them into scratch roots
# and checks what a player and a host would get: the files and their modes, the
# control fields, the manual pages, the server's systemd unit (its sandbox, its
# command line run with the files systemd would hand it), the unpacked programs'
# --version, and the verdicts of lintian, desktop-file-validate, appstreamcli and
# systemd-analyze. `cmake --install` must give the same files.
set -euo pipefail
SRC="${FROSTLYN_SOURCE_DIR:?}"
VERSION="${FROSTLYN_VERSION:?}"
WORK="$(mktemp -d)"
BUILD="$WORK/build"
ROOT="$WORK/root"
SROOT="$WORK/scored-root"
ARCH="$(dpkg --print-architecture)"
SERVER_PID=""
trap '[ -n "$SERVER_PID" ] && kill -9 "$SERVER_PID" 2>/dev/null; rm -rf "$WORK"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a step quietly, showing its output only when it fails.
quietly() {
  "$@" >"$WORK/step.log" 2>&1 || { cat "$WORK/step.log" >&2; fail "$*"; }
}

quietly "$SRC/scripts/package" "$BUILD"
DEB="$BUILD/frostlyn_${VERSION}_$ARCH.deb"
SDEB="$BUILD/frostlyn-scored_${VERSION}_$ARCH.deb"
for deb in "$DEB" "$SDEB"; do
  [ -f "$deb" ] || fail "no package $(basename "$deb"); made: $(ls "$BUILD"/*.deb 2>/dev/null)"
done
dpkg -x "$DEB" "$ROOT"
dpkg -x "$SDEB" "$SROOT"

# A package's files (not folders) with their modes and owners, sorted.
package_files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort; }
# The manual page renders without a warning.
check_manual() {
  gzip -t "$1" || fail "$1 is not gzipped"
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page $(basename "$1") has warnings: $warnings"
}

# --- Files, their modes and owners
expected_files="\
-rw-r--r-- root/root ./usr/share/applications/frostlyn.desktop
-rw-r--r-- root/root ./usr/share/doc/frostlyn/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/frostlyn/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/frostlyn.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/frostlyn.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/frostlyn.png
-rw-r--r-- root/root ./usr/share/man/man6/frostlyn.6.gz
-rw-r--r-- root/root ./usr/share/metainfo/no.trekkloveret.frostlyn.metainfo.xml
-rw-r--r-- root/root ./usr/share/mime/packages/frostlyn.xml
-rwxr-xr-x root/root ./usr/games/frostlyn"
files=$(package_files "$DEB")
[ "$files" = "$expected_files" ] || fail "the game's package holds other files than expected:
$files"
expected_server_files="\
-rw-r--r-- root/root ./lib/systemd/system/frostlyn-scored.service
-rw-r--r-- root/root ./usr/share/doc/frostlyn-scored/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/frostlyn-scored/copyright
-rw-r--r-- root/root ./usr/share/man/man8/frostlyn-scored.8.gz
-rwxr-xr-x root/root ./usr/sbin/frostlyn-scored"
files=$(package_files "$SDEB")
[ "$files" = "$expected_server_files" ] || fail "the server's package holds other files than expected:
$files"
for deb in "$DEB" "$SDEB"; do
  [ -z "$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"')" ] || fail "a folder of $deb is not 0755"
done

file "$ROOT/usr/games/frostlyn" | grep -q 'ELF.*, stripped' || fail "the game is not a stripped program"
file "$SROOT/usr/sbin/frostlyn-scored" | grep -q 'ELF.*, stripped' || fail "the server is not a stripped program"
# Each icon: a square PNG of its size, transparent in the corners, opaque in the
# middle, and with the ship's aurora green on a few percent of it.
for size in 64 128 256; do
  icon="$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/frostlyn.png"
  file "$icon" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
    fail "the $size px icon is not a $size x $size PNG"
  alpha=$(convert "$icon" -format "%[fx:int(255*p{0,0}.a)] %[fx:int(255*p{$((size / 2)),$((size / 2))}.a)]" info:)
  [ "$alpha" = "0 255" ] || fail "the $size px icon's corner and middle have alpha $alpha"
  green=$(convert "$icon" -alpha off -fuzz 12% -fill white -opaque "rgb(29,158,117)" -fill black +opaque white \
    -format '%[fx:int(1000*mean)]' info:)
  [ "$green" -ge 30 ] && [ "$green" -le 150 ] || fail "the $size px icon shows no ship (green on $green per mille)"
done
check_manual "$ROOT/usr/share/man/man6/frostlyn.6.gz"
check_manual "$SROOT/usr/share/man/man8/frostlyn-scored.8.gz"
server_manual=$(zcat "$SROOT/usr/share/man/man8/frostlyn-scored.8.gz")
for section in OPTIONS FILES ENVIRONMENT SIGNALS "EXIT STATUS" EXAMPLES; do
  grep -qx "\.SH \"\?$section\"\?" <<<"$server_manual" || fail "frostlyn-scored(8) has no $section"
done
zcat "$ROOT/usr/share/doc/frostlyn/changelog.gz" | head -1 | grep -q "^frostlyn ($VERSION) " ||
  fail "the game's changelog's latest entry is not $VERSION"
zcat "$SROOT/usr/share/doc/frostlyn-scored/changelog.gz" | head -1 | grep -q "^frostlyn-scored ($VERSION) " ||
  fail "the server's changelog's latest entry is not $VERSION"
grep -q "<release version=\"$VERSION\" date=\"[0-9-]*\"" "$ROOT/usr/share/metainfo/no.trekkloveret.frostlyn.metainfo.xml" ||
  fail "the metadata's release is not $VERSION"
grep -qx 'Exec=frostlyn %f' "$ROOT/usr/share/applications/frostlyn.desktop" || fail "the desktop entry starts something else"
grep -qx 'MimeType=application/x-frostlyn-replay;' "$ROOT/usr/share/applications/frostlyn.desktop" ||
  fail "the desktop entry does not open replays"
# The replay type: known by its extension and its first bytes, and opened by the game.
mime="$ROOT/usr/share/mime/packages/frostlyn.xml"
xmllint --noout "$mime" 2>/dev/null || python3 -c "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])" "$mime" ||
  fail "the replay type is not well-formed XML"
grep -q 'type="application/x-frostlyn-replay"' "$mime" || fail "the replay type is not declared"
grep -q 'pattern="\*.frostlyn-replay"' "$mime" || fail "the replay type has no extension"
grep -qx 'Icon=frostlyn' "$ROOT/usr/share/applications/frostlyn.desktop" || fail "the desktop entry shows another icon"

# --- Control fields
# Checks one package's fields: its name, its section and what Depends must name.
check_control() {
  local deb="$1" name="$2" section="$3"
  shift 3
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = "$name" ] || fail "package name $(field Package)"
  [ "$(field Version)" = "$VERSION" ] || fail "$name: version $(field Version)"
  [ "$(field Section)" = "$section" ] || fail "$name: section $(field Section)"
  [ "$(field Priority)" = optional ] || fail "$name: priority $(field Priority)"
  [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@]+@[^\>]+\>$ ]] || fail "$name: maintainer $(field Maintainer)"
  local needed
  for needed in "$@"; do
    [[ "$(field Depends)" == *"$needed"* ]] || fail "$name: Depends lacks $needed: $(field Depends)"
  done
  [ "$(field Description | wc -l)" -ge 5 ] || fail "$name: no long description"
}
# The libraries' packages come from dpkg-shlibdeps; the fonts are named by hand.
check_control "$DEB" frostlyn games 'libc6 (>= ' libsfml-graphics2.5 libsfml-audio2.5 libcurl4 'fonts-dejavu-core | '
# The server verifies replays with the game's simulation and replay code, which need zlib alone:
# never a window, graphics or sound library.
check_control "$SDEB" frostlyn-scored net 'libc6 (>= ' libssl3 libsqlite3-0 libmicrohttpd12 zlib1g
server_depends=$(dpkg-deb -f "$SDEB" Depends)
for game_library in libsfml libopenal libx11 libgl libudev libflac libvorbis; do
  [[ "$server_depends" != *"$game_library"* ]] || fail "the server depends on the game's $game_library: $server_depends"
done
! ldd "$SROOT/usr/sbin/frostlyn-scored" | grep -Eq 'sfml|openal|libX11|libGL' ||
  fail "frostlyn-scored links a window, graphics or sound library"

# --- The unpacked programs answer without a display
version_line=$(env -u DISPLAY "$ROOT/usr/games/frostlyn" --version) || fail "frostlyn --version failed"
[ "$version_line" = "frostlyn $VERSION" ] || fail "frostlyn --version printed '$version_line'"
version_line=$("$SROOT/usr/sbin/frostlyn-scored" --version) || fail "frostlyn-scored --version failed"
[ "$version_line" = "frostlyn-scored $VERSION" ] || fail "frostlyn-scored --version printed '$version_line'"
# The released game ignores the testing aid FROSTLYN_SEED and does not name it.
help_text=$(env -u DISPLAY "$ROOT/usr/games/frostlyn" --help) || fail "frostlyn --help failed"
[[ "$help_text" != *FROSTLYN_SEED* ]] || fail "the released game names FROSTLYN_SEED"

# --- The server's unit
source "$(dirname "$0")/unit_checks.sh"
check_unit "$SROOT/lib/systemd/system/frostlyn-scored.service" "$SROOT/usr/sbin/frostlyn-scored"

# --- The validators
for deb in "$DEB" "$SDEB"; do
  lintian --tag-display-limit 0 --fail-on error,warning "$deb" >"$WORK/lintian.log" 2>&1 ||
    { cat "$WORK/lintian.log" >&2; fail "lintian on $(basename "$deb")"; }
done
quietly desktop-file-validate "$ROOT/usr/share/applications/frostlyn.desktop"
quietly appstreamcli validate --no-net "$ROOT/usr/share/metainfo/no.trekkloveret.frostlyn.metainfo.xml"

# --- cmake --install gives the same files under its prefix
quietly cmake --install "$BUILD" --prefix "$WORK/prefix/usr" --component frostlyn
installed=$(cd "$WORK/prefix" && find . -type f | sort)
packaged=$(cd "$ROOT" && find . -type f | sort)
[ "$installed" = "$packaged" ] || fail "cmake --install gave other files:
$installed"
# The server's unit has an absolute place outside the prefix: DESTDIR catches it.
DESTDIR="$WORK/destdir" quietly cmake --install "$BUILD" --prefix /usr --component scored
installed=$(cd "$WORK/destdir" && find . -type f | sort)
packaged=$(cd "$SROOT" && find . -type f | sort)
[ "$installed" = "$packaged" ] || fail "cmake --install of the server gave other files:
$installed"
echo "package: ok"
