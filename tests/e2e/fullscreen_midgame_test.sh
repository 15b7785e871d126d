# A game started full screen on a 1920 x 1200 display and taken back to the 1280 x 960 window with
# F11 goes on there: the ship on its line, the formation and the shields on the field.
E2E_SCREEN=1920x1200x24
source "$(dirname "$0")/lib.sh"

start_game
press F11
find_window
[ "$(window_size)" = "1920x1200" ] || fail "full screen is $(window_size)"
press space            # a new game, laid out on the wide field
press Escape           # paused: no enemy shot can have reached the ship yet
press F11
find_window
[ "$(window_size)" = "1280x960" ] || fail "back in a window of $(window_size)"
press Escape           # resume; the first enemy shot is still far above the ship
shot=$(screenshot windowed-midgame)
x=$(ship_x "$shot")
[ -n "$x" ] && [ "$x" -gt 620 ] && [ "$x" -lt 660 ] || fail "no ship in the middle of its line (at '$x')"
# The formation's lowest row keeps its distance above the bottom line: 240 px higher than on the
# wide field, at y = 304 - 240 = 64 to 88, across the middle of the window.
[ "$(lit_pixels "$shot" 576x24+352+64 5)" -gt 500 ] || fail "no formation row on the field"
# The shields stand on their line, 180 to 140 px above the bottom.
[ "$(lit_pixels "$shot" 1280x40+0+780 5)" -gt 2000 ] || fail "no shields on their line"

close_game
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "full screen mid-game and back: ok"
