# Another program's window takes the keyboard in the middle of a game: the keys typed there do not
# steer the ship, the game pauses, and it stays paused when the player comes back until resumed.
source "$(dirname "$0")/lib.sh"

# The pause overlay's amber heading "PAUSE", centred at (640, 364.8).
paused() {
  [ "$(convert "$1" -crop 200x50+540+340 +repage -fuzz 12% -fill white -opaque "rgb(240,160,48)" \
    -fill black +opaque white -format '%[fx:int(mean*w*h+0.5)]' info:)" -gt 100 ]
}

start_game
press space
shot=$(screenshot playing)
paused "$shot" && fail "paused before anything happened"

# xmessage (x11-utils) stands for any other program; it sits below the game's window.
xmessage -geometry 240x40+0+975 "another program" 2>/dev/null &
OTHER_PID=$!
other=$(timeout 20 xdotool search --sync --onlyvisible --name '^xmessage$' | head -n 1) \
  || fail "no other window appeared"
xdotool windowfocus --sync "$other" || fail "could not focus the other window"
hold Left 0.8
shot=$(screenshot other-focused)
paused "$shot" || fail "the game did not pause when it lost the keyboard"
x=$(ship_x "$shot")
# A ship in play stands where it started, or where a lost ship returns: the middle of its line.
[ -z "$x" ] || { [ "$x" -gt 630 ] && [ "$x" -lt 650 ]; } || fail "the ship moved to $x with the keys of another window"

xdotool windowfocus --sync "$WINDOW"
sleep 0.5
shot=$(screenshot back)
paused "$shot" || fail "the game resumed by itself when the keyboard came back"
press Escape
shot=$(screenshot resumed)
paused "$shot" && fail "Escape did not resume"

kill "$OTHER_PID" 2>/dev/null || true
close_game
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "focus: ok"
