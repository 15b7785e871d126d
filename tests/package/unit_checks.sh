# Checks of the score server's systemd unit, sourced by package_test.sh (which
# gives WORK, fail, quietly and SERVER_PID). No service manager runs here, so
# the unit is checked as far as it can be without one: its sandbox settings,
# systemd-analyze's verdicts, and its command line run by hand, as a user of its
# own, with the credentials and state directory that systemd would hand it,
# under strace to see that the sandbox's system call filter, address families
# and memory rule leave everything it does allowed.

# The settings the sandbox and the credentials rest on, each as an exact line.
UNIT_LINES=(
  "Type=exec"
  "DynamicUser=yes"
  "StateDirectory=frostlyn-scored"
  "StateDirectoryMode=0700"
  "UMask=0077"
  "MemoryMax=256M"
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

# strace needs ptrace, which a container may forbid; then the unit's command line
# still runs, untraced.
TRACER=()
if strace -f -qq -o /dev/null true 2>/dev/null; then
  TRACER=(strace -f -qq -o "$WORK/unit-trace.txt")
fi

# The unit's ExecStart= with its continuation lines joined, without the key.
unit_command() {
  sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$1" | sed -n 's/^ExecStart=//p' | tr -s ' '
}

# Starts the unit's command line by hand: the unpacked program, the credentials
# in a scratch folder, a scratch state directory, and any free port on loopback
# instead of 443. Fills SERVER_PID and SERVER_PORT.
start_unit_command() {
  local unit="$1" program="$2" creds="$WORK/credentials" state="$WORK/state" command files as_user=()
  mkdir -p "$creds" "$state"
  quietly openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout "$creds/key.pem" -out "$creds/cert.pem"
  printf 'EGENKLUBB123\n' >"$creds/api-key"
  if [ "$(id -u)" = 0 ]; then
    # Like DynamicUser=: not root, owning its state directory and reading its credentials.
    chown -R 65534:65534 "$creds" "$state"
    chmod 0400 "$creds"/*
    chmod 0755 "$WORK"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --no-new-privs)
  fi
  command=$(unit_command "$unit")
  command=${command//'${CREDENTIALS_DIRECTORY}'/$creds}
  command=${command//'${STATE_DIRECTORY}'/$state}
  command=${command/'/usr/sbin/frostlyn-scored'/$program}
  [[ "$command" == *"--listen [::]:443 "* ]] || fail "the unit does not listen on port 443 of every address: $command"
  command=${command/'--listen [::]:443'/--listen 127.0.0.1:0}
  # The open-file limit systemd would set.
  files=$(sed -n 's/^LimitNOFILE=\([0-9]*\)$/\1/p' "$unit")
  # shellcheck disable=SC2086 # the unit's words, split as systemd splits them (no quotes in it)
  prlimit --nofile="$files:$files" "${TRACER[@]}" "${as_user[@]}" $command 2>"$WORK/unit-server.log" &
  STRACE_PID=$!
  SERVER_PORT=""
  for _ in $(seq 1 600); do # a bound against a hang only
    SERVER_PORT=$(sed -n 's|.*listening on https://127.0.0.1:\([0-9]*\) .*|\1|p' "$WORK/unit-server.log")
    if [ ${#TRACER[@]} -eq 0 ]; then
      SERVER_PID=$STRACE_PID # setpriv became the server
    else
      SERVER_PID=$(pgrep -P "$STRACE_PID" || true)
    fi
    [ -n "$SERVER_PORT" ] && [ -n "$SERVER_PID" ] && return 0
    sleep 0.1
  done
  cat "$WORK/unit-server.log" >&2
  fail "the unit's command line did not start the server: $command"
}

# The unpacked server under the unit's command line takes a game with the key from
# its credentials (a real game's replay verified, then its name), refuses another
# key, stops on SIGTERM with status 0 and leaves its database in the state directory.
check_unit_command() {
  local url reply receipt status=0
  start_unit_command "$1" "$2"
  url="https://127.0.0.1:$SERVER_PORT/highscores.php"
  # A recorded game of 1080 points from the replay fuzzer's seeds, uploaded as the game does.
  printf 'api_key=EGENKLUBB123&spill=frostlyn&score=1080&reprise=%s' \
    "$(base64 -w0 <"$SRC/tests/fuzz/corpus/replay/13fb74bb4e87b968" | tr '+/' '-_' | tr -d '=')" >"$WORK/upload.txt"
  reply=$(curl -sS --noproxy '*' --cacert "$WORK/credentials/cert.pem" --data "@$WORK/upload.txt" "$url")
  receipt=$(sed -n 's/.*"kvittering":"\([0-9a-f]*\)".*/\1/p' <<<"$reply")
  [ -n "$receipt" ] || fail "the unit's server did not verify a replay: $reply"
  reply=$(curl -sS --noproxy '*' --cacert "$WORK/credentials/cert.pem" \
    --data "api_key=EGENKLUBB123&spill=frostlyn&score=1080&navn=Kari&kvittering=$receipt" "$url")
  [[ "$reply" == *'"ok":true'*'"plass":1'*'"totalt":1'*'"verifisert":true'* ]] ||
    fail "the unit's server did not take a game: $reply"
  reply=$(curl -sS --noproxy '*' --cacert "$WORK/credentials/cert.pem" \
    --data 'api_key=NORDLYST2718&spill=frostlyn&score=90&navn=Ola' "$url")
  [[ "$reply" != *'"ok":true'* ]] || fail "the unit's server took the built-in key instead of its own"
  kill -TERM "$SERVER_PID"
  wait "$STRACE_PID" || status=$? # strace ends with its program's status
  SERVER_PID=""
  [ "$status" = 0 ] || fail "the unit's server ended with status $status on SIGTERM"
  [ -s "$WORK/state/scores.db" ] || fail "no database in the state directory"
  if [ ${#TRACER[@]} -eq 0 ]; then
    echo "note: strace cannot trace here (no ptrace); the sandbox's system call check is skipped" >&2
    return 0
  fi
  check_trace_against_sandbox "$1" "$WORK/unit-trace.txt"
}

# The system calls of a group of systemd's filter, its nested groups expanded.
syscall_group() {
  systemd-analyze syscall-filter "$1" | tail -n +2 | sed 's/^ *//' | grep -v -e '^#' -e '^$' |
    while read -r entry; do
      case "$entry" in
      @*) syscall_group "$entry" ;;
      *) echo "$entry" ;;
      esac
    done
}

# Everything the traced server did passes the unit's SystemCallFilter= lines (one
# allow list, then one deny list), RestrictAddressFamilies= and MemoryDenyWriteExecute=.
check_trace_against_sandbox() {
  local unit="$1" trace="$2" allowed denied used group
  allowed=$(sed -n 's/^SystemCallFilter=\([^~].*\)/\1/p' "$unit")
  denied=$(sed -n 's/^SystemCallFilter=~\(.*\)/\1/p' "$unit")
  for group in $allowed; do syscall_group "$group"; done | sort -u >"$WORK/allowed.txt"
  for group in $denied; do syscall_group "$group"; done | sort -u >"$WORK/denied.txt"
  # What strace saw the server call, after its own execve (setpriv's calls come before).
  awk '!started && /execve\(.*frostlyn-scored/ {started = 1} started' "$trace" |
    sed -n 's/^[0-9]* *\([a-z0-9_]*\)(.*/\1/p' | sort -u >"$WORK/used.txt"
  [ -s "$WORK/used.txt" ] || fail "strace saw no system call of the server"
  used=$(comm -23 "$WORK/used.txt" "$WORK/allowed.txt")
  [ -z "$used" ] || fail "the unit's filter would refuse the server's calls: $used"
  used=$(comm -12 "$WORK/used.txt" "$WORK/denied.txt")
  [ -z "$used" ] || fail "the unit's filter would refuse the server's calls: $used"
  used=$(grep -oE 'socket\(AF_[A-Z0-9]*' "$trace" | grep -vxE 'socket\(AF_(INET|INET6|UNIX)' || true)
  [ -z "$used" ] || fail "the server opens sockets of families the unit does not allow: $used"
  used=$(grep -E '(mmap|mprotect)\(.*PROT_WRITE\|PROT_EXEC' "$trace" || true)
  [ -z "$used" ] || fail "the server maps memory writable and executable, which MemoryDenyWriteExecute= refuses: $used"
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

# LimitNOFILE= holds the connections the unit's command line allows (the server's
# default unless it sets --max-connections) and room for the rest.
check_file_limit() {
  local unit="$1" program="$2" files connections
  files=$(sed -n 's/^LimitNOFILE=\([0-9]*\)$/\1/p' "$unit")
  [ -n "$files" ] || fail "the unit sets no LimitNOFILE="
  connections=$(unit_command "$unit" | sed -n 's/.*--max-connections[ =]\([0-9]*\).*/\1/p')
  if [ -z "$connections" ]; then
    connections=$("$program" --help | sed -n 's/.*--max-connections N.*(default \([0-9]*\)).*/\1/p')
  fi
  [ -n "$connections" ] || fail "no connection limit found for the unit's server"
  [ "$files" -ge $((connections + 128)) ] ||
    fail "LimitNOFILE=$files does not hold $connections connections and the server's other files"
}

check_unit() {
  local unit="$1" program="$2" line
  for line in "${UNIT_LINES[@]}"; do
    grep -qxF "$line" "$unit" || fail "the unit lacks the line $line"
  done
  check_file_limit "$unit" "$program"
  local command
  command=$(unit_command "$unit")
  for option in '--db ${STATE_DIRECTORY}/scores.db' '--cert ${CREDENTIALS_DIRECTORY}/cert.pem' \
    '--key ${CREDENTIALS_DIRECTORY}/key.pem' '--api-key-file ${CREDENTIALS_DIRECTORY}/api-key'; do
    [[ "$command" == *" $option"* ]] || fail "the unit's command line lacks $option: $command"
  done
  check_unit_command "$unit" "$program"
  check_unit_with_systemd_analyze "$unit" "$program"
}
