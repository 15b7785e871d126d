# Checks of the score server's systemd unit, sourced by package_test.sh (which
# gives WORK, fail, quietly and SERVER_PID). No service manager runs here, so
# the unit is checked as far as it can be without one: its sandbox settings,
# systemd-analyze's verdicts, and its command line run by hand with the
# credentials and state directory that systemd would hand it.

# The settings the sandbox and the credentials rest on, each as an exact line.
UNIT_LINES=(
  "Type=exec"
  "DynamicUser=yes"
  "StateDirectory=frostlyn-scored"
  "StateDirectoryMode=0700"
  "UMask=0077"
  "ProtectSystem=strict"
  "ProtectHome=yes"
  "PrivateTmp=yes"
  "PrivateDevices=yes"
  "NoNewPrivileges=yes"
  "AmbientCapabilities=CAP_NET_BIND_SERVICE"
  "CapabilityBoundingSet=CAP_NET_BIND_SERVICE"
  "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX"
  "SystemCallFilter=@system-service"
  "LoadCredential=cert.pem:/etc/frostlyn/cert.pem"
  "LoadCredential=key.pem:/etc/frostlyn/key.pem"
  "LoadCredential=api-key:/etc/frostlyn/api-key"
  "WantedBy=multi-user.target"
)

# The unit's ExecStart= with its continuation lines joined, without the key.
unit_command() {
  sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$1" | sed -n 's/^ExecStart=//p' | tr -s ' '
}

# Starts the unit's command line by hand: the unpacked program, the credentials
# in a scratch folder, a scratch state directory, and any free port on loopback
# instead of 443. Fills SERVER_PID and SERVER_PORT.
start_unit_command() {
  local unit="$1" program="$2" creds="$WORK/credentials" state="$WORK/state" command
  mkdir -p "$creds" "$state"
  quietly openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout "$creds/key.pem" -out "$creds/cert.pem"
  printf 'EGENKLUBB123\n' >"$creds/api-key"
  command=$(unit_command "$unit")
  command=${command//'${CREDENTIALS_DIRECTORY}'/$creds}
  command=${command//'${STATE_DIRECTORY}'/$state}
  command=${command/'/usr/sbin/frostlyn-scored'/$program}
  [[ "$command" == *"--listen [::]:443 "* ]] || fail "the unit does not listen on port 443 of every address: $command"
  command=${command/'--listen [::]:443'/--listen 127.0.0.1:0}
  # shellcheck disable=SC2086 # the unit's words, split as systemd splits them (no quotes in it)
  $command 2>"$WORK/unit-server.log" &
  SERVER_PID=$!
  SERVER_PORT=""
  for _ in $(seq 1 100); do
    SERVER_PORT=$(sed -n 's|.*listening on https://127.0.0.1:\([0-9]*\) .*|\1|p' "$WORK/unit-server.log")
    [ -n "$SERVER_PORT" ] && return 0
    sleep 0.1
  done
  cat "$WORK/unit-server.log" >&2
  fail "the unit's command line did not start the server: $command"
}

# The unpacked server under the unit's command line takes a game with the key from
# its credentials, refuses another key, stops on SIGTERM with status 0 and leaves
# its database in the state directory.
check_unit_command() {
  local url reply status=0
  start_unit_command "$1" "$2"
  url="https://127.0.0.1:$SERVER_PORT/highscores.php"
  reply=$(curl -sS --noproxy '*' --cacert "$WORK/credentials/cert.pem" \
    --data 'api_key=EGENKLUBB123&spill=frostlyn&score=90&navn=Kari' "$url")
  [[ "$reply" == *'"ok":true'*'"plass":1'*'"totalt":1'* ]] || fail "the unit's server did not take a game: $reply"
  reply=$(curl -sS --noproxy '*' --cacert "$WORK/credentials/cert.pem" \
    --data 'api_key=NORDLYST2718&spill=frostlyn&score=90&navn=Ola' "$url")
  [[ "$reply" != *'"ok":true'* ]] || fail "the unit's server took the built-in key instead of its own"
  kill -TERM "$SERVER_PID"
  wait "$SERVER_PID" || status=$?
  SERVER_PID=""
  [ "$status" = 0 ] || fail "the unit's server ended with status $status on SIGTERM"
  [ -s "$WORK/state/scores.db" ] || fail "no database in the state directory"
}

# systemd-analyze on a copy whose ExecStart= names the unpacked program, which
# verify insists on finding: no complaint, and a low exposure score.
check_unit_with_systemd_analyze() {
  local unit="$1" program="$2" copy="$WORK/analyze/frostlyn-scored.service"
  mkdir -p "$WORK/analyze"
  sed "s|/usr/sbin/frostlyn-scored|$program|" "$unit" >"$copy"
  systemd-analyze verify --man=no "$copy" >"$WORK/verify.log" 2>&1 ||
    { cat "$WORK/verify.log" >&2; fail "systemd-analyze verify"; }
  [ ! -s "$WORK/verify.log" ] || { cat "$WORK/verify.log" >&2; fail "systemd-analyze verify complained"; }
  # Exposure from 0 (locked down) to 10; a network service without its sandbox scores 9.6.
  systemd-analyze security --offline=yes --threshold=20 "$copy" >"$WORK/security.log" 2>&1 ||
    { grep -E '✗|Overall' "$WORK/security.log" >&2; fail "the unit's exposure is above 2.0"; }
}

check_unit() {
  local unit="$1" program="$2" line
  for line in "${UNIT_LINES[@]}"; do
    grep -qxF "$line" "$unit" || fail "the unit lacks the line $line"
  done
  local command
  command=$(unit_command "$unit")
  for option in '--db ${STATE_DIRECTORY}/scores.db' '--cert ${CREDENTIALS_DIRECTORY}/cert.pem' \
    '--key ${CREDENTIALS_DIRECTORY}/key.pem' '--api-key-file ${CREDENTIALS_DIRECTORY}/api-key'; do
    [[ "$command" == *" $option"* ]] || fail "the unit's command line lacks $option: $command"
  done
  check_unit_command "$unit" "$program"
  check_unit_with_systemd_analyze "$unit" "$program"
}
