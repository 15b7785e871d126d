# On a 1366 x 768 desktop the 1280 x 960 window cannot be shown whole: it opens scaled down to
# fit, and the start prompt and the ship at the field's bottom are on the screen.
E2E_SCREEN=1366x768x24
source "$(dirname "$0")/lib.sh"

start_game
size=$(window_size)
width=${size%x*}
height=${size#*x}
[ "$height" -le 704 ] || fail "the window ($size) does not fit the desktop"
# The field keeps its 4:3 shape: scaled, not cut.
[ $(( width * 3 )) -ge $(( height * 4 - 8 )) ] && [ $(( width * 3 )) -le $(( height * 4 + 8 )) ] \
  || fail "the window ($size) is not the field's shape"
shot=$(screenshot small-menu)
# The start prompt at 78 % of the height, centred.
prompt_y=$(( height * 78 / 100 - 15 ))
[ "$(lit_pixels "$shot" 300x30+$(( width / 2 - 150 ))+$prompt_y 20)" -gt 200 ] || fail "no start prompt at y=$prompt_y"
# The hint line names F11; the top line of the title is at the top, scaled.
[ "$(lit_pixels "$shot" 400x60+$(( width / 2 - 200 ))+$(( height * 14 / 100 - 30 )) 20)" -gt 300 ] || fail "no title"

press space
sleep 1
shot=$(screenshot small-playing)
# The ship stands 60 field pixels above the bottom edge: in the window's lowest tenth.
[ "$(lit_pixels "$shot" ${width}x$(( height / 10 ))+0+$(( height * 88 / 100 )) 20)" -gt 50 ] || fail "no ship near the bottom"
# Nothing is drawn beyond the window.
[ "$(lit_pixels "$shot" 300x768+1066+0 1)" -eq 0 ] || fail "drawn beyond the window"
close_game
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "scaled window on 1366 x 768: ok ($size)"
