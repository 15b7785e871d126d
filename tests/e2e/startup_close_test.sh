# Start-up shows the night background with its grid and glows; the close
# button ends the program with exit code 0.
source "$(dirname "$0")/lib.sh"

start_game
[ "$(window_size)" = "1280x960" ] || fail "window is $(window_size)"
shot=$(screenshot menu)

# The grid line at x = 600 (rasterised on one of the two pixels that touch it)
# is faintly lighter than the night between lines.
[ "$(pixel "$shot" 630 700)" = "4,8,20" ] || fail "night colour expected between grid lines, got $(pixel "$shot" 630 700)"
[ "$(lit_pixels "$shot" 2x1+599+700)" -ge 1 ] || fail "no grid line at x = 600"
# The glows brighten the top of the field.
top=$(pixel "$shot" 320 2)
[ "$top" != "4,8,20" ] || fail "no glow at the top edge"

close_game
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
# With no display to open, the program says so and fails instead of aborting.
code=0
message=$(cd "$WORK" && env -u DISPLAY "$GAME" 2>&1) || code=$?
[ "$code" = 1 ] || fail "without a display: exit code $code"
case "$message" in *"cannot open the X display"*) ;; *) fail "without a display it said: $message" ;; esac
echo "startup and close: ok"
