# Without a usable sound device the game says so in one line, keeps the audio libraries' own
# complaints off the terminal and plays on in silence; with a working (null) driver it says nothing.
source "$(dirname "$0")/lib.sh"

# Starts the game with the given environment, its error output caught in $WORK/$1.err.
start_game_caught() {
  local name="$1"
  shift
  (cd "$WORK" && exec env "$@" "$GAME" 2>"$WORK/$name.err") &
  GAME_PID=$!
  find_window
}

notice="frostlyn: no sound device: playing without sound"

# ALSA with no configuration to find its default output: it fails on every machine, loudly.
start_game_caught nodevice ALSOFT_DRIVERS=alsa ALSA_CONFIG_PATH="$WORK/no-such-alsa.conf"
press space
hold_until_moved Right 640
close_game
[ "$EXIT_CODE" = 0 ] || fail "without a sound device: exit code $EXIT_CODE"
lines=$(wc -l <"$WORK/nodevice.err")
[ "$lines" = 1 ] || fail "without a sound device: $lines lines on stderr: $(head -c 2000 "$WORK/nodevice.err")"
[ "$(cat "$WORK/nodevice.err")" = "$notice" ] || fail "without a sound device it said: $(cat "$WORK/nodevice.err")"

# The null driver is a device: no notice.
start_game_caught nulldevice ALSOFT_DRIVERS=null
press space
hold_until_moved Right 640
close_game
[ "$EXIT_CODE" = 0 ] || fail "with the null driver: exit code $EXIT_CODE"
grep -q "no sound device" "$WORK/nulldevice.err" && fail "with the null driver it said: $(cat "$WORK/nulldevice.err")"
echo "no sound device: ok"
