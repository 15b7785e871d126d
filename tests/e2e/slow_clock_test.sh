# The slow-motion cheat, played for real: the game with its clock slowed to half speed by a
# preloaded library, by keys, against a verifying score server. Its session comes, the game is
# lost with the ship standing still, and its replay goes up twice its game time after the
# session: the server refuses it as slow motion and gives no receipt.
source "$(dirname "$0")/lib.sh"

SCORED="$BUILD_DIR/frostlyn-scored"
SLOW_CLOCK="$BUILD_DIR/tests/libfrostlyn_slow_clock.so"
SERVER="$WORK/server"
trap 'stop_server; cleanup' EXIT
[ -f "$SLOW_CLOCK" ] || fail "no slowed clock at $SLOW_CLOCK"

make_server_certificate
start_server
export no_proxy="127.0.0.1" NO_PROXY="127.0.0.1"
export FROSTLYN_SCORE_HOST=127.0.0.1 FROSTLYN_SCORE_PORT="$PORT" FROSTLYN_CA_BUNDLE="$SERVER/cert.pem"
export FROSTLYN_SEED=2718
unset FROSTLYN_API_KEY

# The game alone runs on the slowed clock (a sanitizer's runtime may not come first then).
(cd "$WORK" && LD_PRELOAD="$SLOW_CLOCK" ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" exec "$GAME") &
GAME_PID=$!
find_window

press space
STARTED=$SECONDS
# Into the gap between the third and fourth shields and firing there: a score, so the game is
# one the list takes and its replay goes up.
hold_until_moved Right 640
steer_between 830 990
for _ in $(seq 1 8); do
  xdotool key space
  sleep 0.4
done
# A pause of a minute: paused time is game time too, and on this clock half of it. The game is
# then long enough that the slack of the default tolerance cannot cover the half it lost.
press Escape
sleep 60
press Escape
game_over_shown() { [ "$(colour_pixels "$1" 500x70+390+253 "rgb(220,70,70)")" -gt 300 ]; }
colour_pixels() {
  convert "$1" -crop "$2" +repage -alpha off -fuzz 15% -fill white -opaque "$3" \
    -fill black +opaque white -format '%[fx:int(mean*w*h+0.5)]' info:
}
# A ship that stands still is hit when the enemies' fire happens to fall on it: on this clock
# that may take several minutes of wall time.
lost=""
for _ in $(seq 1 600); do
  game_over_shown "$(screenshot game-over)" && { lost=1; break; }
  sleep 1
done
[ -n "$lost" ] || fail "the game was not lost within 600 s"
played=$((SECONDS - STARTED))

# The upload goes when the game is lost; the server's verdict is kept with its reason.
refusal=""
for _ in $(seq 1 60); do
  refusal=$(sqlite3 "$SERVER/scores.db" "SELECT reason FROM refused_uploads" 2>/dev/null || true)
  [ -n "$refusal" ] && break
  sleep 1
done
echo "slowed game: $played s of wall time; the server: ${refusal:-nothing}"
[[ "$refusal" == "too late for its session (slow motion)"* ]] || fail "not refused as slow motion: '$refusal'"
[ "$(sqlite3 "$SERVER/scores.db" "SELECT count(*) FROM receipts")" = 0 ] || fail "a receipt was given"
[ "$(sqlite3 "$SERVER/scores.db" "SELECT count(*) FROM sessions WHERE used = 1")" = 1 ] ||
  fail "the game's session was not the one refused"
close_game
echo "slow clock: refused (${played} s of play)"
