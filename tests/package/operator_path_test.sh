# README's operator commands, extracted from README (the code blocks after a line
# "<!-- operator-path -->") and run as written, in order, in a scratch folder
# where build/release holds the server under test: the API key file, the
# certificate, the server started (a block marked "background" runs on while the
# next ones do), its readiness, a backup. Then a game posted with the key made
# there is stored. In a network namespace of its own where it can make one, so
# that README's fixed port 8443 is free.
set -euo pipefail
SRC="${FROSTLYN_SOURCE_DIR:?}"
SCORED="${1:?the frostlyn-scored under test}"

if [ -z "${FROSTLYN_OWN_NETWORK:-}" ]; then
  for netns in "unshare --net" "unshare --net --map-root-user"; do
    if $netns true 2>/dev/null; then
      exec $netns env FROSTLYN_OWN_NETWORK=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
    fi
  done
  echo "no network namespace: README's port 8443 must be free here" >&2
fi

WORK="$(mktemp -d)"
SERVER_PID=""
trap '[ -n "$SERVER_PID" ] && kill -9 "$SERVER_PID" 2>/dev/null; rm -rf "$WORK"' EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$WORK/server.log" ] && cat "$WORK/server.log" >&2
  exit 1
}

# Each marked block into blocks/N.sh, its mode into blocks/N.mode.
mkdir -p "$WORK/blocks" "$WORK/folder/build/release"
awk -v dir="$WORK/blocks" '
  /^<!-- operator-path( background)? -->$/ { n++; mode = ($0 ~ /background/) ? "background" : "wait";
                                             print mode > (dir "/" n ".mode"); want = 1; inblock = 0; next }
  want && /^    / { inblock = 1; print substr($0, 5) > (dir "/" n ".sh"); next }
  want && inblock && !/^$/ { want = 0 }
' "$SRC/README.md"
count=$(ls "$WORK/blocks"/*.sh 2>/dev/null | wc -l)
[ "$count" -ge 5 ] || fail "README marks $count operator blocks; expected the key, certificate, start, check and backup"
ln -s "$SCORED" "$WORK/folder/build/release/frostlyn-scored"

cd "$WORK/folder"
for n in $(seq 1 "$count"); do
  echo "--- README block $n ($(cat "$WORK/blocks/$n.mode")):"
  cat "$WORK/blocks/$n.sh"
  if [ "$(cat "$WORK/blocks/$n.mode")" = background ]; then
    # One command: it takes the shell's place, so that the signals below reach the server.
    { printf 'exec '; cat "$WORK/blocks/$n.sh"; } >"$WORK/blocks/$n.run"
    bash -e "$WORK/blocks/$n.run" >"$WORK/server.log" 2>&1 &
    SERVER_PID=$!
    for _ in $(seq 1 300); do
      grep -q "listening on" "$WORK/server.log" && break
      kill -0 "$SERVER_PID" 2>/dev/null || fail "README block $n ended"
      sleep 0.1
    done
    grep -q "listening on" "$WORK/server.log" || fail "README block $n never listened"
  else
    bash -e "$WORK/blocks/$n.sh" || fail "README block $n"
  fi
done

# What the blocks made: a key for the operator alone, a backup that SQLite finds whole.
[ "$(stat -c %a api-key)" = 600 ] && [ -s api-key ] || fail "api-key is not a key for its user alone"
[ "$(sqlite3 copy.db 'PRAGMA integrity_check')" = ok ] || fail "the backup copy.db is not whole"
# The key made there is the one the server takes, and only it. A session asks for the key
# alone, whatever --accept ranks (by default a bare game form is not ranked without its replay).
post() {
  curl -s -o /dev/null -w '%{http_code}' --cacert cert.pem --resolve scores.example.org:8443:127.0.0.1 \
    --data "api_key=$1&spill=frostlyn" https://scores.example.org:8443/session
}
[ "$(post "$(cat api-key)")" = 200 ] || fail "a session with README's key was not given"
[ "$(post NORDLYST2718)" = 401 ] || fail "a session with the built-in key was given"
kill -TERM "$SERVER_PID"
wait "$SERVER_PID" || fail "the server did not stop cleanly"
SERVER_PID=""
echo "README's operator path ran: $count blocks"
