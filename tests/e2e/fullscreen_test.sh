# F11 switches to the screen's best mode and back to the 1280 x 960 window; the
# game in progress goes on untouched and the background fills the new size.
E2E_SCREEN=1920x1080x24
source "$(dirname "$0")/lib.sh"

start_game
press space            # a new game
press Escape           # paused, so nothing moves between the screenshots
press F11
find_window
[ "$(window_size)" = "1920x1080" ] || fail "full screen is $(window_size)"
shot=$(screenshot fullscreen)
# Still paused: the pause overlay's heading is amber at the middle of the wider field.
[ "$(lit_pixels "$shot" 300x60+810+380 20)" -gt 50 ] || fail "no pause heading in full screen"

press Escape           # resume
shot=$(screenshot fullscreen-playing)
# The grid reaches the far right of the wider field (line at x = 1860).
[ "$(lit_pixels "$shot" 2x1+1859+1000)" -ge 1 ] || fail "grid not rebuilt for 1920 x 1080"
# The wide mode shows the side strips: the left divider at x = m - 5 = 226.
[ "$(lit_pixels "$shot" 4x200+225+300 1)" -gt 100 ] || fail "no side panel divider"

press F11
find_window
[ "$(window_size)" = "1280x960" ] || fail "back in a window of $(window_size)"
shot=$(screenshot windowed-again)
[ "$(lit_pixels "$shot" 1280x300+0+100 5)" -gt 1000 ] || fail "no formation after switching back"
# No side strips in the 4:3 window: the field left of the formation is bare.
[ "$(lit_pixels "$shot" 60x500+60+130 20)" -lt 20 ] || fail "side panel drawn in the window"

close_game
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "full screen and back: ok"
