# Builds the Debian package of this source tree with scripts/package in a
# scratch Release build, unpacks it into a scratch root and checks what a player
# would get: the files and their modes, the control fields, the unpacked game's
# --version, and the verdicts of lintian, desktop-file-validate and appstreamcli.
# `cmake --install` into a prefix must give the same files.
set -euo pipefail
SRC="${FROSTLYN_SOURCE_DIR:?}"
VERSION="${FROSTLYN_VERSION:?}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
BUILD="$WORK/build"
ROOT="$WORK/root"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a step quietly, showing its output only when it fails.
quietly() {
  "$@" >"$WORK/step.log" 2>&1 || { cat "$WORK/step.log" >&2; fail "$*"; }
}

quietly "$SRC/scripts/package" "$BUILD"
DEB="$BUILD/frostlyn_${VERSION}_$(dpkg --print-architecture).deb"
[ -f "$DEB" ] || fail "no package $(basename "$DEB"); made: $(ls "$BUILD"/*.deb 2>/dev/null)"
dpkg -x "$DEB" "$ROOT"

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
-rwxr-xr-x root/root ./usr/games/frostlyn"
files=$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort)
[ "$files" = "$expected_files" ] || fail "the package holds other files than expected:
$files"
[ -z "$(dpkg-deb -c "$DEB" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"')" ] || fail "a folder is not 0755"

file "$ROOT/usr/games/frostlyn" | grep -q 'ELF.*, stripped' || fail "the game is not a stripped program"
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
gzip -t "$ROOT/usr/share/man/man6/frostlyn.6.gz" || fail "the manual page is not gzipped"
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
  "$ROOT/usr/share/man/man6/frostlyn.6.gz" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "the manual page has warnings: $man_warnings"
zcat "$ROOT/usr/share/doc/frostlyn/changelog.gz" | head -1 | grep -q "^frostlyn ($VERSION) " ||
  fail "the changelog's latest entry is not $VERSION"
grep -q "<release version=\"$VERSION\" date=\"[0-9-]*\"" "$ROOT/usr/share/metainfo/no.trekkloveret.frostlyn.metainfo.xml" ||
  fail "the metadata's release is not $VERSION"
grep -qx 'Exec=frostlyn' "$ROOT/usr/share/applications/frostlyn.desktop" || fail "the desktop entry starts something else"
grep -qx 'Icon=frostlyn' "$ROOT/usr/share/applications/frostlyn.desktop" || fail "the desktop entry shows another icon"

# --- Control fields
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = frostlyn ] || fail "package name $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "version $(field Version)"
[ "$(field Section)" = games ] || fail "section $(field Section)"
[ "$(field Priority)" = optional ] || fail "priority $(field Priority)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@]+@[^\>]+\>$ ]] || fail "maintainer $(field Maintainer)"
# The libraries' packages come from dpkg-shlibdeps; the fonts are named by hand.
for needed in 'libc6 (>= ' libsfml-graphics2.5 libsfml-audio2.5 libcurl4 'fonts-dejavu-core | '; do
  [[ "$(field Depends)" == *"$needed"* ]] || fail "Depends lacks $needed: $(field Depends)"
done
[ "$(field Description | wc -l)" -ge 5 ] || fail "no long description"

# --- The unpacked game answers without a display
version_line=$(env -u DISPLAY "$ROOT/usr/games/frostlyn" --version) || fail "--version failed"
[ "$version_line" = "frostlyn $VERSION" ] || fail "--version printed '$version_line'"

# --- The validators
lintian --tag-display-limit 0 --fail-on error,warning "$DEB" >"$WORK/lintian.log" 2>&1 ||
  { cat "$WORK/lintian.log" >&2; fail "lintian"; }
quietly desktop-file-validate "$ROOT/usr/share/applications/frostlyn.desktop"
quietly appstreamcli validate --no-net "$ROOT/usr/share/metainfo/no.trekkloveret.frostlyn.metainfo.xml"

# --- cmake --install gives the same files under its prefix
quietly cmake --install "$BUILD" --prefix "$WORK/prefix/usr" --component frostlyn
installed=$(cd "$WORK/prefix" && find . -type f | sort)
packaged=$(cd "$ROOT" && find . -type f | sort)
[ "$installed" = "$packaged" ] || fail "cmake --install gave other files:
$installed"
echo "package: ok"
