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
echo "startup and close: ok"
