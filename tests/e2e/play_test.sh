# A game driven by real key presses: Space starts it, held Right moves the
# ship, Space fires, Escape pauses and resumes, Escape on the menu quits.
source "$(dirname "$0")/lib.sh"

# The ship's body spans 48 pixels around its centre on the line y = 900.
ship_lit() { lit_pixels "$1" "40x6+$(($2 - 20))+897" 5; }

start_game
press space
shot=$(screenshot playing)
[ "$(ship_lit "$shot" 640)" -gt 100 ] || fail "no ship at the middle of its line"
[ "$(lit_pixels "$shot" 36x24+352+120 5)" -gt 100 ] || fail "no enemy at the formation's top-left slot"

# Half a second at 380 pixels a second puts the ship about 190 pixels right, in
# the gap between the third and fourth shields, where its shots fly free.
hold Right 0.5
shot=$(screenshot moved)
[ "$(ship_lit "$shot" 640)" -lt 40 ] || fail "the ship did not leave the middle"
[ "$(lit_pixels "$shot" 160x6+770+897 5)" -gt 100 ] || fail "the ship is not about 190 pixels to the right"

xdotool key space
sleep 0.4
shot=$(screenshot fired)
# The shot is on its way up through the empty field between the shields' tops
# and the formation.
[ "$(lit_pixels "$shot" 100x420+810+340 10)" -gt 10 ] || fail "no shot in flight above the ship"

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
