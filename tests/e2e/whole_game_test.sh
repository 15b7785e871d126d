# A whole game played by keys against the real score server on 127.0.0.1 with a
# certificate made here: menu, H, the table and back; a game that moves, fires,
# pauses and resumes; a loss with the ship standing still; a name with a blank
# and an æ; the sending screen; the result screen with the server's place and
# total. Then the score file holds the name's exact bytes and the server's
# database the game. Each step is checked on a screenshot. The server verifies
# (its default): the game asks for a session, uploads its replay when lost, and
# is ranked and marked verified; the test prints the wall time against the
# replay's game time, which the slow-motion rule compares.
source "$(dirname "$0")/lib.sh"

SCORED="$BUILD_DIR/frostlyn-scored"
REFERENCE="$BUILD_DIR/tests/frostlyn_draw_reference"
SERVER="$WORK/server"
# The game's own drawings to compare with, apart from the screenshots (which may share WORK).
REFERENCES="$WORK/references"
mkdir -p "$REFERENCES"
NAME=$'Ola B\xc3\xa6k'
NAME_HEX="4F6C612042C3A66B"
STARTED=$SECONDS

trap 'stop_server; cleanup' EXIT

# --- Probes

# How many pixels of a region are within the fuzz (percent) of a colour.
colour_pixels() {
  local file="$1" geometry="$2" colour="$3" fuzz="${4:-15}"
  convert "$file" -crop "$geometry" +repage -alpha off -fuzz "$fuzz%" -fill white -opaque "$colour" \
    -fill black +opaque white -format '%[fx:int(mean*w*h+0.5)]' info:
}

# How many pixels of a band of two pictures differ by more than 20%.
band_difference() {
  convert "$1" -crop "$3" +repage "$REFERENCES/band-a.png"
  convert "$2" -crop "$3" +repage "$REFERENCES/band-b.png"
  compare -metric AE -fuzz 20% "$REFERENCES/band-a.png" "$REFERENCES/band-b.png" null: 2>&1 || true
}

# The menu's title, green at the top; gone under every other screen's dimming.
menu_shown() { [ "$(colour_pixels "$1" 500x90+390+90 "rgb(29,158,117)")" -gt 500 ]; }
# A screen's heading in amber (the table's, the pause's, the name entry's).
amber_in() { [ "$(colour_pixels "$1" "$2" "rgb(240,160,48)")" -gt 200 ]; }

# The name line of the name-entry screen (inside its box) as the game draws the name,
# with the cursor bar or without it: the smaller difference of the two.
name_line_difference() {
  local shot="$1" name="$2" best=999999 phase difference
  for phase in 0 0.6; do
    "$REFERENCE" name 0 "$name" "$phase" "$REFERENCES/name-$phase.png" || fail "no reference name line"
    difference=$(band_difference "$shot" "$REFERENCES/name-$phase.png" 396x40+442+498)
    [ "$difference" -lt "$best" ] && best=$difference
  done
  echo "$best"
}

# The result screen's place line against the game's drawing of "Du er #PLACE av TOTAL spillere!".
place_line_difference() {
  "$REFERENCE" result "$2" "$3" "$REFERENCES/result.png" || fail "no reference result screen"
  band_difference "$1" "$REFERENCES/result.png" 1280x44+0+381
}

# Waits (at most $2 seconds) for a screenshot that passes the check "$3 <shot>"; its path in SHOT.
wait_for_screen() {
  local name="$1" seconds="$2" check="$3" deadline=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$deadline" ]; do
    SHOT=$(screenshot "$name")
    "$check" "$SHOT" && return 0
    sleep 1
  done
  fail "no $name screen within $seconds s"
}

# --- The score server, with two players already ranked: one above any score of
# this game, one below.
make_server_certificate
export no_proxy="127.0.0.1" NO_PROXY="127.0.0.1"
# The two players come by today's form, which only a server taking unverified games ranks;
# the game is then played against the server as it starts by default, verifying.
start_server --accept unverified
for player in "Kari 100000" "Per 1"; do
  reply=$(curl -sS --cacert "$SERVER/cert.pem" \
    --data "api_key=NORDLYST2718&spill=frostlyn&score=${player#* }&navn=${player% *}" "$BASE/highscores.php")
  [[ "$reply" == *'"ok":true'* ]] || fail "the server did not take ${player% *}'s score: $reply"
done
kill -TERM "$SERVER_PID"
wait "$SERVER_PID" || fail "the unverifying server ended with status $?"
start_server
curl -sS --cacert "$SERVER/cert.pem" \
  --data "api_key=NORDLYST2718&spill=frostlyn&score=5&navn=Loyse" "$BASE/highscores.php" | grep -q '"ok":true' &&
  fail "the verifying server ranked today's form"

export FROSTLYN_SCORE_HOST=127.0.0.1 FROSTLYN_SCORE_PORT="$PORT" FROSTLYN_CA_BUNDLE="$SERVER/cert.pem"
export FROSTLYN_SCORE_FILE="$WORK/scores/frostlyn_score.txt"
# The same enemy fire from run to run (a Debug build's testing aid).
export FROSTLYN_SEED=2718
unset FROSTLYN_API_KEY

# --- Menu, H, the table, back
start_game
menu_shown "$(screenshot menu)" || fail "no menu at start"
press h
shot=$(screenshot table)
amber_in "$shot" 600x60+340+70 || fail "H: no table heading"
[ "$(lit_pixels "$shot" 500x40+390+260 20)" -gt 100 ] || fail "H: no empty-list line"
menu_shown "$shot" && fail "H: the menu still shows"
press Escape
menu_shown "$(screenshot back-to-menu)" || fail "Escape on the table: no menu"

# --- Play: the ship in the middle, moved right, firing; Escape pauses and resumes
press space
PLAY_STARTED=$(date +%s.%N)
shot=$(screenshot playing)
[ "$(lit_pixels "$shot" 40x6+620+897 5)" -gt 100 ] || fail "Space: no ship at the middle of its line"
# Right, then into the gap between the third and fourth shields, where shots fly free.
hold_until_moved Right 640
steer_between 830 990
# Shots up the ship's column; one of them in flight above the shields.
fired=""
for _ in $(seq 1 8); do
  xdotool key space
  sleep 0.4
  shot=$(screenshot fired)
  x=$(ship_x "$shot")
  if [ -n "$x" ] && [ "$(lit_pixels "$shot" "16x420+$((x - 8))+340" 10)" -gt 10 ]; then fired=1; fi
done
[ -n "$fired" ] || fail "no shot in flight above the ship"
press Escape
shot=$(screenshot paused)
amber_in "$shot" 300x70+490+330 || fail "Escape: no pause heading"
press Escape
shot=$(screenshot resumed)
amber_in "$shot" 300x70+490+330 && fail "Escape again: still paused"

# --- The ship stands still until the game is lost
game_over_shown() { [ "$(colour_pixels "$1" 500x70+390+253 "rgb(220,70,70)")" -gt 300 ]; }
wait_for_screen game-over 180 game_over_shown
PLAY_ENDED=$(date +%s.%N)

# --- Name entry: a name with a blank and an æ, typed as a player types it
press space
shot=$(screenshot name-entry)
amber_in "$shot" 600x60+340+181 || fail "Space after the game: no name entry (a score of 0?)"
type_text "$NAME"
shot=$(screenshot name-typed)
difference=$(name_line_difference "$shot" "$NAME")
[ "$difference" -lt 30 ] || fail "the name line is not '$NAME' ($difference pixels differ)"
# The probe tells one letter from another (about 160 pixels for these two).
[ "$(name_line_difference "$shot" "Ola Bak")" -gt $((difference + 50)) ] ||
  fail "the name line does not tell 'Ola Bak' from '$NAME'"

# --- Enter: the sending screen while the server is held, then the result
kill -STOP "$SERVER_PID"
press Return
shot=$(screenshot sending)
sending_line=$(lit_pixels "$shot" 400x40+440+412 20)
amber_in "$shot" 600x60+340+181 && fail "Enter: the name entry still shows"
kill -CONT "$SERVER_PID"
[ "$sending_line" -gt 200 ] || fail "Enter: no sending line"
result_shown() { [ "$(lit_pixels "$1" 500x70+390+234 20)" -gt 300 ]; }
wait_for_screen result 40 result_shown

# The place and total the server gives the name, read from its list of the best.
top=$(curl -sS --cacert "$SERVER/cert.pem" "$BASE/api/top?limit=100")
total=$(sed -n 's/.*"totalt":\([0-9]*\).*/\1/p' <<<"$top")
place=$(grep -o '{"plass":[0-9]*,"navn":"'"$NAME"'"' <<<"$top" | sed 's/{"plass":\([0-9]*\),.*/\1/')
[ "$total" = 3 ] && [ "$place" = 2 ] || fail "the server ranks '$NAME' $place of $total: $top"
difference=$(place_line_difference "$SHOT" "$place" "$total")
[ "$difference" -lt 30 ] || fail "the result screen does not show place $place of $total ($difference pixels differ)"
# Ranked as verified, with its session, and its replay offered; Kari's and Per's are not.
grep -q '{"plass":2,"navn":"'"$NAME"'"[^}]*"verifisert":true' <<<"$top" ||
  fail "'$NAME' is not marked verified: $top"
grep -q '"navn":"Kari"[^}]*"verifisert":false' <<<"$top" || fail "Kari is marked verified: $top"
replay_path=$(grep -o '"navn":"'"$NAME"'"[^}]*' <<<"$top" | sed -n 's/.*"reprise":"\([^"]*\)".*/\1/p')
[ -n "$replay_path" ] || fail "no replay offered for '$NAME': $top"
curl -sS --cacert "$SERVER/cert.pem" -o "$WORK/best.frostlyn-replay" "$BASE$replay_path" || fail "no replay download"
verified=$("$GAME" --verify "$WORK/best.frostlyn-replay") || fail "the downloaded replay does not verify: $verified"
game_time=$(sed -n 's/^game time: \([0-9.]*\) s$/\1/p' <<<"$verified")
wall_time=$(awk "BEGIN { printf \"%.1f\", $PLAY_ENDED - $PLAY_STARTED }")
echo "game time $game_time s against $wall_time s of wall time from the first key to the lost screen"
# One digit more or less is about 80 pixels.
[ "$(place_line_difference "$SHOT" $((place + 1)) "$total")" -gt $((difference + 50)) ] ||
  fail "the place line does not tell place $place from $((place + 1))"

# --- What was kept: the score file's exact bytes, and the game in the server's database
[ -f "$FROSTLYN_SCORE_FILE" ] || fail "no score file"
score=$(cut -d' ' -f1 "$FROSTLYN_SCORE_FILE")
[[ "$score" =~ ^[1-9][0-9]*$ ]] || fail "the score file holds no score: $(od -c "$FROSTLYN_SCORE_FILE")"
printf '%s %s\n' "$score" "$NAME" | cmp -s - "$FROSTLYN_SCORE_FILE" ||
  fail "the score file's bytes: $(od -An -tx1 "$FROSTLYN_SCORE_FILE")"
kill -TERM "$SERVER_PID"
wait "$SERVER_PID" || fail "the score server ended with status $?"
SERVER_PID=""
stored=$(sqlite3 "$SERVER/scores.db" \
  "SELECT hex(name) || ' ' || score || ' ' || verified || with_session FROM games ORDER BY id")
# Kari's and Per's games (their names in hexadecimal), then this one, verified with its session.
[ "$stored" = $'4B617269 100000 00\n506572 1 00\n'"$NAME_HEX $score 11" ] || fail "the server's games: $stored"

# --- Space: the menu; then the window closed like a player closes it
press space
menu_shown "$(screenshot menu-again)" || fail "Space on the result: no menu"
close_game
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "whole game: ok (score $score, place $place of $total, $((SECONDS - STARTED)) s)"
