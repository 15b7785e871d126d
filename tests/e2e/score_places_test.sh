# Where the real program finds its scores: the data folder's file wins over an
# earlier version's file in the working directory, and FROSTLYN_SCORE_FILE wins
# over both. H shows the list that was read; reading writes nothing.
source "$(dirname "$0")/lib.sh"

# The rows of the high-score table, as lit regions of a screenshot.
rows_shown() {
  local shot="$1" n=0
  for y in 220 282 344 406 468; do
    [ "$(lit_pixels "$shot" "300x30+520+$y" 20)" -gt 100 ] && n=$((n + 1))
  done
  echo "$n"
}

show_table() {
  start_game
  press h
  local shot
  shot=$(screenshot "$1")
  press Escape
  press Escape
  wait_exit
  [ "$EXIT_CODE" = 0 ] || fail "$1: exit code $EXIT_CODE"
  rows_shown "$shot"
}

printf '900 Gammel\n' > "$WORK/frostlyn_score.txt"
mkdir -p "$(dirname "$DATA_FILE")"
printf '700 Kari\n600 Ola\n500 Per\n' > "$DATA_FILE"
[ "$(show_table data-folder)" = 3 ] || fail "the data folder's list was not the one shown"

printf '100 Eget\n' > "$WORK/own.txt"
export FROSTLYN_SCORE_FILE="$WORK/own.txt"
[ "$(show_table named-file)" = 1 ] || fail "FROSTLYN_SCORE_FILE's list was not the one shown"

[ "$(cat "$DATA_FILE")" = "$(printf '700 Kari\n600 Ola\n500 Per')" ] || fail "the data folder's file changed"
[ "$(cat "$WORK/frostlyn_score.txt")" = "900 Gammel" ] || fail "the earlier version's file changed"
echo "score places: ok"
