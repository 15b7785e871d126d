# Shared steps of the end-to-end runs: the real program under its own virtual
# display, driven by real key presses, looked at through screenshots.
# Usage: source it from a test script that was given the program's path as $1.

set -euo pipefail

GAME="${1:?program path}"
SCREEN="${E2E_SCREEN:-1280x1024x24}"
if [ -z "${E2E_INNER:-}" ]; then
  # Each run gets a display of its own, so runs never see each other's windows;
  # -noreset keeps it from resetting (and refusing connections) between two games.
  E2E_INNER=1 exec xvfb-run -a -s "-screen 0 $SCREEN -noreset" bash "$0" "$@"
fi

BUILD_DIR="${FROSTLYN_BUILD_DIR:?}"
CLOSE_TOOL="$BUILD_DIR/tests/frostlyn_close_window"
WORK="$(mktemp -d)"
SHOTS="${E2E_SHOTS:-$WORK}"
GAME_PID=""
WINDOW=""
export ALSOFT_DRIVERS=null
# The game keeps its scores under the player's home: a scratch one, never the real one.
export HOME="$WORK/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME FROSTLYN_SCORE_FILE
mkdir -p "$HOME"
DATA_FILE="$HOME/.local/share/frostlyn/frostlyn_score.txt"

cleanup() {
  if [ -n "$GAME_PID" ] && kill -0 "$GAME_PID" 2>/dev/null; then kill -9 "$GAME_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# Keeps the screenshots of a failed run beside the build for a look afterwards.
fail() {
  echo "FAIL: $*" >&2
  local keep="$BUILD_DIR/e2e-failures/$(basename "$0" .sh)"
  mkdir -p "$keep" && cp "$SHOTS"/*.png "$keep"/ 2>/dev/null && echo "screenshots kept in $keep" >&2
  exit 1
}

# Starts the game in the scratch directory (an earlier version's score file lives there).
start_game() {
  (cd "$WORK" && exec "$GAME") &
  GAME_PID=$!
  find_window
}

# Finds the game's window again (switching modes re-creates it), puts it at the
# top-left corner and gives it the keyboard.
find_window() {
  sleep 0.5
  WINDOW=$(timeout 60 xdotool search --sync --onlyvisible --name "^FROSTLYN" | tail -n 1) \
    || fail "no game window appeared"
  # Without a window manager the window may land partly off screen.
  xdotool windowmove --sync "$WINDOW" 0 0 >/dev/null 2>&1 || xdotool windowmove "$WINDOW" 0 0 || true
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW" || true
  sleep 1
}

# Presses and releases keys (xdotool key names), with a pause after.
press() {
  xdotool key --delay 80 "$@"
  sleep 0.4
}

# Holds a key for a while.
hold() {
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
  sleep 0.3
}

type_text() {
  xdotool type --delay 120 "$1"
  sleep 0.4
}

screenshot() {
  local file="$SHOTS/$1.png"
  import -window root "$file"
  echo "$file"
}

# The colour of one pixel of a screenshot, as "r,g,b".
pixel() {
  convert "$1" -format '%[fx:int(255*p{'"$2,$3"'}.r)],%[fx:int(255*p{'"$2,$3"'}.g)],%[fx:int(255*p{'"$2,$3"'}.b)]' info:
}

# How many pixels of a region differ from the night background by more than
# the given fuzz (a percentage of the colour distance; default 1%).
lit_pixels() {
  local file="$1" geometry="$2" fuzz="${3:-1}"
  convert "$file" -crop "$geometry" +repage -fill black -fuzz "$fuzz%" -opaque "rgb(4,8,20)" \
    -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:
}

# Closes the window like its close button; the exit code lands in EXIT_CODE.
close_game() {
  "$CLOSE_TOOL" "$WINDOW"
  wait_exit
}

# Waits (at most 20 s) for the program to end; its exit code lands in EXIT_CODE.
wait_exit() {
  EXIT_CODE=0
  for _ in $(seq 1 200); do
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$GAME_PID" 2>/dev/null && fail "the game did not end"
  wait "$GAME_PID" || EXIT_CODE=$?
  GAME_PID=""
}

# The x of the ship's cannon, which alone crosses the row y = H - 80 below the
# shields; empty while the ship is down.
ship_x() {
  local y=$(( $(window_size | cut -dx -f2) - 80 ))
  convert "$1" -crop "1280x1+0+$y" +repage -fuzz 20% -fill black -opaque "rgb(4,8,20)" \
    -fill white +opaque black txt:- | awk -F'[,:]' '/#FFFFFF/ {sum += $1; n++} END {if (n) print int(sum / n)}'
}

# Holds a key until the ship's cannon has moved at least 40 pixels that way from $2, watching
# screenshots for at most about half a minute, however fast the build runs; the x it reached in
# MOVED_X. Fails when the ship never moves that way.
hold_until_moved() {
  local key="$1" from="$2" x="" sign=1
  [ "$key" = Left ] && sign=-1
  MOVED_X=""
  xdotool keydown "$key"
  for _ in $(seq 1 60); do
    x=$(ship_x "$(screenshot "moving-$key")")
    if [ -n "$x" ] && [ $(((x - from) * sign)) -ge 40 ]; then MOVED_X=$x; break; fi
    sleep 0.25
  done
  xdotool keyup "$key"
  sleep 0.3
  [ -n "$MOVED_X" ] || fail "held $key did not move the ship from $from (last seen at '${x}')"
}

# Taps Left or Right until the cannon stands between $1 and $2 (at most 60 taps), so that the
# ship ends up where a test needs it whatever the speed of the build; a ship that is down is
# waited for.
steer_between() {
  local low="$1" high="$2" x=""
  for _ in $(seq 1 60); do
    x=$(ship_x "$(screenshot steering)")
    if [ -z "$x" ]; then sleep 0.5; continue; fi
    if [ "$x" -gt "$low" ] && [ "$x" -lt "$high" ]; then return 0; fi
    if [ "$x" -le "$low" ]; then hold Right 0.1; else hold Left 0.1; fi
  done
  fail "could not steer the ship between $low and $high (last seen at '${x}')"
}

window_size() { xdotool getwindowgeometry "$WINDOW" | awk '/Geometry/ {print $2}'; }

# --- The score server on 127.0.0.1, with a certificate made here (in SERVER; SCORED is the
# program). start_server takes the server's options and sets SERVER_PID, PORT and BASE.
SERVER_PID=""
make_server_certificate() {
  mkdir -p "$SERVER"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$SERVER/key.pem" -out "$SERVER/cert.pem" >/dev/null 2>&1 || fail "openssl could not make a certificate"
}
start_server() {
  "$SCORED" --listen 127.0.0.1:0 --db "$SERVER/scores.db" --cert "$SERVER/cert.pem" --key "$SERVER/key.pem" \
    "$@" 2>"$SERVER/log.txt" &
  SERVER_PID=$!
  PORT=""
  for _ in $(seq 1 300); do
    PORT=$(sed -n 's|.*listening on https://127.0.0.1:\([0-9]*\) .*|\1|p' "$SERVER/log.txt")
    [ -n "$PORT" ] && break
    sleep 0.1
  done
  [ -n "$PORT" ] || { cat "$SERVER/log.txt" >&2; fail "the score server did not start"; }
  BASE="https://127.0.0.1:$PORT"
}
# A server left running (or stopped with SIGSTOP) is killed when the test ends.
stop_server() {
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill -CONT "$SERVER_PID" 2>/dev/null || true
    kill -9 "$SERVER_PID" 2>/dev/null || true
  fi
}
