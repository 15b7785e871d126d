# The real program reads an earlier version's score file from the directory it
# was started in (here one written on another system, with CR LF line ends) while
# its data folder has none yet, and H shows it.
source "$(dirname "$0")/lib.sh"

printf '500 Kari\r\nnot a score\r\n250 \xc3\x85se \xc3\x98rn\r\n' > "$WORK/frostlyn_score.txt"
start_game
press h
shot=$(screenshot high-scores)
# Two rows: the first amber, the second pale; no third row; no empty-list line.
[ "$(lit_pixels "$shot" 300x30+520+220 20)" -gt 100 ] || fail "no first row"
[ "$(lit_pixels "$shot" 300x30+520+282 20)" -gt 100 ] || fail "no second row"
[ "$(lit_pixels "$shot" 400x30+440+344 20)" -lt 5 ] || fail "a third row appeared"
first=$(convert "$shot" -crop 300x30+520+220 +repage -fuzz 20% -fill black +opaque "rgb(240,160,48)" \
  -format '%[fx:int(mean*w*h+0.5)]' info:)
[ "$first" -gt 50 ] || fail "the first row is not amber"

press Escape
press Escape
wait_exit
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
# Reading changes nothing on disk.
[ "$(od -c "$WORK/frostlyn_score.txt" | head -1 | grep -c '\\r')" = 1 ] || fail "the score file was rewritten"
[ ! -e "$HOME/.local" ] || fail "reading made the data folder"
echo "high scores: ok"
