#!/usr/bin/env bash
# Runs one fuzz target over its seed corpus, then searches for up to SECONDS more.
# New inputs go to a scratch folder, never into the corpus; a crashing input is kept
# in ARTIFACTS (default: a folder beside the target) and printed as hex.
#   run_target.sh TARGET CORPUS SECONDS [ARTIFACTS]
set -euo pipefail
target=$1 corpus=$2 seconds=$3
artifacts=${4:-$(dirname "$target")/fuzz-artifacts/$(basename "$target")}
mkdir -p "$artifacts" "$corpus"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
"$target" -max_total_time="$seconds" -print_final_stats=1 -max_len=16384 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$artifacts/" "$scratch" "$corpus" || status=$?
if [ "$status" -ne 0 ]; then
  for found in "$artifacts"/*; do
    [ -f "$found" ] && { echo "== $found"; od -A x -t x1z "$found" | head -40; }
  done
fi
exit "$status"
