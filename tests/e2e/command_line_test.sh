# The real program answers --help and --version without a display, and turns
# any other argument away with a usage line and exit status 2.
set -euo pipefail
GAME="${1:?program path}"
VERSION="${FROSTLYN_VERSION:?}"
OUT="$(mktemp)"
ERR="$(mktemp)"
trap 'rm -f "$OUT" "$ERR"' EXIT
unset DISPLAY

fail() {
  echo "FAIL: $*" >&2
  echo "stdout:" >&2 && cat "$OUT" >&2
  echo "stderr:" >&2 && cat "$ERR" >&2
  exit 1
}

# Runs the program with the given arguments; its exit status lands in STATUS.
run() {
  STATUS=0
  timeout 20 "$GAME" "$@" >"$OUT" 2>"$ERR" || STATUS=$?
}

run --version
[ "$STATUS" = 0 ] || fail "--version: exit status $STATUS"
[ "$(cat "$OUT")" = "frostlyn $VERSION" ] || fail "--version printed something else"
[ ! -s "$ERR" ] || fail "--version wrote to stderr"

run --help
[ "$STATUS" = 0 ] || fail "--help: exit status $STATUS"
head -1 "$OUT" | grep -qx 'Usage: frostlyn \[--help | --version\]' || fail "--help: no usage line first"
for variable in FROSTLYN_SCORE_FILE XDG_DATA_HOME FROSTLYN_SCORE_HOST FROSTLYN_SCORE_PORT \
  FROSTLYN_API_KEY FROSTLYN_CA_BUNDLE; do
  grep -q "$variable" "$OUT" || fail "--help does not name $variable"
done
[ "$(awk 'length > 80' "$OUT" | wc -l)" = 0 ] || fail "--help has lines wider than 80 columns"
[ ! -s "$ERR" ] || fail "--help wrote to stderr"

# The API key is named, never shown.
FROSTLYN_API_KEY=HEMMELIG4242 run --help
[ "$STATUS" = 0 ] || fail "--help with a key set: exit status $STATUS"
if grep -q HEMMELIG4242 "$OUT" "$ERR"; then fail "--help printed the API key"; fi

for arguments in "--fullscreen" "-h" "--version extra" "spill --help" ""; do
  # shellcheck disable=SC2086 # one case is several arguments; "" stands for one empty argument
  if [ -z "$arguments" ]; then run ""; else run $arguments; fi
  [ "$STATUS" = 2 ] || fail "'$arguments': exit status $STATUS"
  [ ! -s "$OUT" ] || fail "'$arguments' wrote to stdout"
  grep -qx 'Usage: frostlyn \[--help | --version\]' "$ERR" || fail "'$arguments': no usage line on stderr"
done

# No arguments and no display: the game says why it cannot start.
run
[ "$STATUS" = 1 ] || fail "no display: exit status $STATUS"
grep -q "display" "$ERR" || fail "no display: no word of why"
echo "command line: ok"
