# Mute, volume and full screen are the player's to keep: set by key presses, they are in the
# settings file after the game ends and in force when it starts again.
E2E_SCREEN=1920x1080x24
source "$(dirname "$0")/lib.sh"

SETTINGS="$HOME/.config/frostlyn/settings.ini"
setting() { awk -F' = ' -v key="$1" '$1 == key {print $2}' "$SETTINGS"; }
# The volume line shows for a moment under the top line, centred.
volume_shown() { lit_pixels "$1" 240x30+$(( $2 / 2 - 120 ))+45 20; }

start_game
press minus minus m
shot=$(screenshot volume-changed)
[ "$(volume_shown "$shot" 1280)" -gt 20 ] || fail "no volume shown after a change"
press F11
find_window
[ "$(window_size)" = "1920x1080" ] || fail "full screen is $(window_size)"
close_game
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
[ -f "$SETTINGS" ] || fail "no settings file at $SETTINGS"
[ "$(setting mute)" = true ] || fail "mute not kept: $(cat "$SETTINGS")"
[ "$(setting volume)" = 80 ] || fail "volume not kept: $(cat "$SETTINGS")"
[ "$(setting fullscreen)" = true ] || fail "full screen not kept: $(cat "$SETTINGS")"

# Started again: full screen at once; the volume is the one left and M now turns the sound on.
start_game
[ "$(window_size)" = "1920x1080" ] || fail "did not start in full screen: $(window_size)"
sleep 2
shot=$(screenshot restarted)
[ "$(volume_shown "$shot" 1920)" -lt 5 ] || fail "volume shown without a change"
press m
[ "$(setting mute)" = false ] || fail "M after the restart did not unmute: $(cat "$SETTINGS")"
[ "$(setting volume)" = 80 ] || fail "the volume changed by itself: $(cat "$SETTINGS")"
press F11
find_window
[ "$(window_size)" = "1280x960" ] || fail "back in a window of $(window_size)"
close_game

start_game
[ "$(window_size)" = "1280x960" ] || fail "started in $(window_size) after leaving the window mode"
[ "$(setting fullscreen)" = false ] || fail "window mode not kept"
close_game
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "settings kept across restarts: ok"
