# F1 asks the desktop to open the maker's site without a shell and without
# waiting; the opener is reaped rather than left as a zombie.
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/bin"
cat > "$WORK/bin/xdg-open" <<STUB
#!/bin/sh
awk '/^SigIgn/ {print \$2}' /proc/\$\$/status > "$WORK/ignored"
printf '%s\n' "\$#" "\$@" > "$WORK/opened"
STUB
chmod +x "$WORK/bin/xdg-open"
export PATH="$WORK/bin:$PATH"

start_game
press F1
# The waits below only guard against a hang.
for _ in $(seq 1 300); do [ -s "$WORK/opened" ] && break; sleep 0.1; done
[ "$(cat "$WORK/opened")" = "$(printf '1\nhttps://trekkloveret.no/frostlyn')" ] || fail "opener got: $(cat "$WORK/opened")"

# The game ignores SIGPIPE for its network code; the opener must not inherit that.
[ $((0x$(cat "$WORK/ignored") & 0x1000)) = 0 ] || fail "the opener was started with SIGPIPE ignored"

# Reaped: gone from the game's children, where a zombie would stay.
for _ in $(seq 1 300); do
  openers=$(ps --ppid "$GAME_PID" -o comm= | grep -c '^xdg-open' || true)
  [ "$openers" = 0 ] && break
  sleep 0.1
done
[ "$openers" = 0 ] || fail "the opener was not reaped: $(ps --ppid "$GAME_PID" -o stat=,comm=)"

# The game went on at once: still on the menu, still answering.
press space
shot=$(screenshot after-f1)
[ "$(lit_pixels "$shot" 36x24+352+120 5)" -gt 100 ] || fail "the game did not go on after F1"

close_game
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "web site: ok"
