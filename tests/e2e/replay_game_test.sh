# A real game played by key presses is kept as a replay: the last game and, once named, a best
# game carrying the name. `--verify` (with no display) reaches the score the game put in the list,
# and `--replay` plays it to the same final screen as the game showed.
source "$(dirname "$0")/lib.sh"

export FROSTLYN_SCORE_FILE="$WORK/scores/frostlyn_score.txt"
REPLAYS="$WORK/scores/replays"
# No server: the submission fails at once and the list keeps the score.
export FROSTLYN_SCORE_HOST=127.0.0.1 FROSTLYN_SCORE_PORT=9
# The same enemy fire from run to run (a Debug build's testing aid).
export FROSTLYN_SEED=2718

colour_pixels() {
  convert "$1" -crop "$2" +repage -alpha off -fuzz "${4:-15}%" -fill white -opaque "$3" \
    -fill black +opaque white -format '%[fx:int(mean*w*h+0.5)]' info:
}
game_over_shown() { [ "$(colour_pixels "$1" 500x70+390+253 "rgb(220,70,70)")" -gt 300 ]; }
# The replay's end lines in amber below the game-over screen.
replay_end_shown() { game_over_shown "$1" && [ "$(colour_pixels "$1" 900x40+190+710 "rgb(240,160,48)")" -gt 200 ]; }

wait_for_screen() {
  local name="$1" deadline=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$deadline" ]; do
    SHOT=$(screenshot "$name")
    "$3" "$SHOT" && return 0
    sleep 1
  done
  fail "no $name screen within $2 s"
}

# --- A game: moves, fires, pauses, resumes, then stands still until it is lost
start_game
press space
hold Right 0.5
for _ in $(seq 1 8); do
  xdotool key space
  sleep 0.3
done
hold Left 0.3
press Escape
press Escape
wait_for_screen game-over 240 game_over_shown
LIVE_END="$SHOT"
[ -f "$REPLAYS/last.frostlyn-replay" ] || fail "no last game kept at game over"

# --- Named: the list and the best game carry the name
press space
type_text "Rita"
press Return
sleep 2
close_game
read -r SCORE NAME < "$FROSTLYN_SCORE_FILE" || fail "no score in the list"
[ "$NAME" = "Rita" ] || fail "the list holds '$NAME'"
BEST=$(ls "$REPLAYS"/best-*.frostlyn-replay 2>/dev/null | head -n 1)
[ -n "$BEST" ] || fail "no best game kept for the named score"

# --- Verified in another process with no display
OUT="$WORK/verify.txt"
STATUS=0
env -u DISPLAY "$GAME" --verify "$BEST" >"$OUT" 2>&1 || STATUS=$?
[ "$STATUS" = 0 ] || { cat "$OUT" >&2; fail "--verify: exit status $STATUS"; }
grep -qx "score: $SCORE" "$OUT" || { cat "$OUT" >&2; fail "--verify does not reach the listed $SCORE"; }
grep -qx "player: Rita" "$OUT" || fail "the best game does not carry the name"
env -u DISPLAY "$GAME" --verify "$REPLAYS/last.frostlyn-replay" | grep -qx "score: $SCORE" ||
  fail "the last game does not verify to $SCORE"

# --- Watched, 4x while the right arrow is held, to the same final screen
(cd "$WORK" && exec "$GAME" --replay "$BEST") &
GAME_PID=$!
find_window
xdotool keydown Right
wait_for_screen replay-end 240 replay_end_shown
xdotool keyup Right
[ "$(colour_pixels "$SHOT" 900x40+190+770 "rgb(29,158,117)")" -gt 100 ] || fail "the replay does not say it matched"
# Above the hint line the final screen is the game's own: title, score line, formation, HUD.
convert "$LIVE_END" -crop 1280x600+0+0 +repage "$WORK/live-band.png"
convert "$SHOT" -crop 1280x600+0+0 +repage "$WORK/replay-band.png"
DIFFERENT=$(compare -metric AE -fuzz 20% "$WORK/live-band.png" "$WORK/replay-band.png" null: 2>&1 || true)
[ "$DIFFERENT" -lt 50 ] || fail "the replay's final screen differs from the game's in $DIFFERENT pixels"
press Escape
wait_exit
[ "$EXIT_CODE" = 0 ] || fail "Escape left the replay with exit status $EXIT_CODE"
echo "replayed game: score $SCORE"
