# A game driven by real key presses: Space starts it, held Right and Left move
# the ship, Space fires, Escape pauses and resumes, Escape on the menu quits.
source "$(dirname "$0")/lib.sh"

# The ship's body spans 48 pixels around its centre on the line y = 900.
ship_lit() { lit_pixels "$1" "40x6+$(($2 - 20))+897" 5; }

start_game
press space
shot=$(screenshot playing)
[ "$(ship_lit "$shot" 640)" -gt 100 ] || fail "no ship at the middle of its line"
[ "$(lit_pixels "$shot" 36x24+352+120 5)" -gt 100 ] || fail "no enemy at the formation's top-left slot"

# Held Right moves the ship right, held Left moves it left: watched until it has moved,
# however fast the build runs (a ship hit by enemy fire comes back in the middle).
hold_until_moved Right 640
hold_until_moved Left "$MOVED_X"
# Into the gap between the third and fourth shields, where shots fly free.
steer_between 830 990

# The shot flies up the column above the cannon, through the empty field between
# the shields' tops and the formation: looked for in a few screenshots after each
# press, however fast the build runs.
fired=""
for attempt in 1 2 3; do
  xdotool key space
  for _ in $(seq 1 10); do
    shot=$(screenshot fired)
    x=$(ship_x "$shot")
    if [ -n "$x" ] && [ "$(lit_pixels "$shot" "16x420+$((x - 8))+340" 10)" -gt 10 ]; then fired=1; break 2; fi
    sleep 0.1
  done
  sleep 1
done
[ -n "$fired" ] || fail "no shot in flight above the ship"

press Escape
shot=$(screenshot paused)
[ "$(lit_pixels "$shot" 300x70+490+300 20)" -gt 100 ] || fail "no pause heading"
press Escape
press Escape
shot=$(screenshot paused-again)
[ "$(lit_pixels "$shot" 300x70+490+300 20)" -gt 100 ] || fail "pause did not resume and pause again"

# Quit from the menu: Space resumes, the next game over is far off, so close
# through the window instead and check the code.
close_game
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"

start_game
press Escape
wait_exit
[ "$EXIT_CODE" = 0 ] || fail "Escape on the menu: exit code $EXIT_CODE"
echo "play: ok"
