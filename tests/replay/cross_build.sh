# Replays recorded by the test build (Debug, with sanitizers) are verified by a Release build of the
# verifier made here in a scratch folder: the same scores and every checkpoint equal.
# Usage: cross_build.sh SOURCE_DIR SCRATCH_DIR REPLAY_TEST_PROGRAM
set -euo pipefail
SOURCE="${1:?source dir}"
SCRATCH="${2:?scratch dir}"
TESTS="${3:?replay test program}"
REPLAYS="$SCRATCH/replays"
rm -rf "$REPLAYS"
mkdir -p "$REPLAYS"

cmake -S "$SOURCE" -B "$SCRATCH/build" -DCMAKE_BUILD_TYPE=Release -DFROSTLYN_BENCH=OFF >"$SCRATCH/configure.log"
cmake --build "$SCRATCH/build" -j2 --target frostlyn_verify_replays >"$SCRATCH/build.log"
grep -q 'CMAKE_BUILD_TYPE:STRING=Release' "$SCRATCH/build/CMakeCache.txt"

FROSTLYN_WRITE_REPLAYS="$REPLAYS" DISPLAY= "$TESTS" --gtest_filter='CrossBuild.*' >"$SCRATCH/record.log"
count=$(wc -l <"$REPLAYS/scores.txt")
[ "$count" -ge 3 ] || { echo "FAIL: only $count replays recorded"; exit 1; }

"$SCRATCH/build/tests/frostlyn_verify_replays" "$REPLAYS"/*.frostlyn-replay >"$SCRATCH/verified.txt" ||
  { cat "$SCRATCH/verified.txt"; echo "FAIL: the Release verifier does not agree"; exit 1; }
while read -r file score frames; do
  grep -qx "$REPLAYS/$file score $score waves [0-9]* frames $frames matches " "$SCRATCH/verified.txt" ||
    { cat "$SCRATCH/verified.txt"; echo "FAIL: $file: not score $score in $frames frames"; exit 1; }
done <"$REPLAYS/scores.txt"
echo "$count replays recorded by the test build verified by a Release build"
