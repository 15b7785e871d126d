// How fast a busy recorded game verifies on one core, as a multiple of real time, and the peak
// memory of the verifying process; and the size of a ten-minute game's file. Links the replay
// library alone, as the score server does.
//   replay_bench            (Release; see bench/CMakeLists.txt)

#include "replay/replay_file.hpp"
#include "replay/verify.hpp"
#include "support/files.hpp"
#include "support/replay_games.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// A long game with many waves, frame times from a measured clock: the longest of a few seeds.
const Replay& busyGame() {
  static const Replay replay = [] {
    Replay longest;
    for (unsigned seed = 100; seed < 106; ++seed) {
      RecordedGame game = firstFinishedGame(seed * 11, 400000, true);
      if (game.replay.header.frames > longest.header.frames) {
        longest = std::move(game.replay);
      }
    }
    return longest;
  }();
  return replay;
}

void BM_VerifyBusyGame(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = writeReplay(busyGame());
  resetPeakMemory();
  double gameSeconds = 0;
  for (auto _ : state) {
    const ReadReplayResult read = readReplay(bytes);
    const VerifyResult result = verifyReplay(read.replay);
    if (result.verdict != Verdict::Matches) {
      state.SkipWithError(result.reason.c_str());
      return;
    }
    gameSeconds += result.gameSeconds;
  }
  state.counters["times_real_time"] = benchmark::Counter(gameSeconds, benchmark::Counter::kIsRate);
  state.counters["game_s"] = static_cast<double>(busyGame().header.gameMicroseconds) / 1e6;
  state.counters["frames"] = busyGame().header.frames;
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  state.counters["peak_rss_MB"] = static_cast<double>(peakMemoryKb()) / 1024;
}
BENCHMARK(BM_VerifyBusyGame)->Unit(benchmark::kMillisecond);

// The file of ten minutes of play, by the noise of the frame clock (microseconds) and the keys
// held as a hand holds them or pressed at random.
void BM_TenMinuteFileSize(benchmark::State& state) {
  const double jitter = static_cast<double>(state.range(0));
  const bool hands = state.range(1) != 0;
  std::size_t size = 0;
  for (auto _ : state) {
    size = writeReplay(tenMinutesOfPlay(1, jitter, hands)).size();
  }
  state.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_TenMinuteFileSize)
    ->ArgsProduct({{0, 100, 250, 400, 1000}, {1, 0}})
    ->ArgNames({"jitter_us", "hands"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
