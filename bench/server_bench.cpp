// Accepted submissions per second and their latency on frostlyn-scored with each of
// its back-ends, SQLite and PostgreSQL, next to the floor the TLS handshakes set: a
// bare libmicrohttpd TLS server, with the listener's TLS settings and event loops,
// answering a constant. 32 clients at once, each
// submission the game's request on a fresh TCP connection with a full TLS handshake.
// The clients build their TLS context once per thread (lean_client.hpp); one round
// with the game's own submitScore, which builds it per submission, cross-checks them.
// Each server row also says how many games its group commit carried per transaction:
// fewer requests reaching the store at once means smaller batches and more syncs per game.
// PostgreSQL runs in a scratch cluster of the benchmark's own, syncing every commit.
// Trusted scores: the same clients, each game an upload of a typical three-minute game's replay
// (played through by the server's verification pool) and then the named submission with its
// receipt, against today's form on the same store; and the verification's CPU per game-minute.
// A timing harness, not a test: it prints figures.
//   server_bench [seconds per round, default 5] [rounds, default 2]
//                [floor|sqlite|postgresql|game|verified: only that one, for profiling]
//                [readers: submissions per second on each back-end alone and beside readers of
//                 the page and /api/top, in turns, to show that readers do not hold up games]

#include "bench_server.hpp"
#include "lean_client.hpp"
#include "pg_cluster.hpp"
#include "replay/verify.hpp"
#include "scores/submit.hpp"
#include "server/listener.hpp"
#include "server/routes.hpp"
#include "server/store.hpp"
#include "server/tokens.hpp"
#include "server/trusted.hpp"
#include "support/files.hpp"
#include "support/replay_games.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kClients = 32;
// The readers of the readers mode: threads, and their requests per second in all (a busy
// table's page and API readers), each keeping its connection as a browser or a proxy does.
constexpr int kReaders = 4;
constexpr double kReadsPerSecond = 100;
constexpr const char* kConstantReply = R"({"ok":true,"plass":1,"totalt":1})";

struct Figures {
  double perSecond = 0;
  double p50Ms = 0;
  double p99Ms = 0;
  int failed = 0;
  double clientCpuMs = 0;    // CPU time of the client threads per accepted submission
  double serverCpuMs = 0;    // the rest of this process's CPU time per accepted submission
  double gamesPerCommit = 0; // the group commit's mean batch; 0 for the floor
};

struct ReadFigures {
  double perSecond = 0;
  double p99Ms = 0;
  int failed = 0;
};

// Batches the store's group commit wrote during a round, counted on its committing thread.
struct BatchCount {
  std::atomic<long> commits{0};
  std::atomic<long> games{0};
};

CommitQueue& commitsOf(Store& store) {
  if (auto* sqlite = std::get_if<std::unique_ptr<SqliteStore>>(&store.backEnd)) {
    return (*sqlite)->commits;
  }
  return std::get<std::unique_ptr<PgStore>>(store.backEnd)->commits;
}

// Who sends: the lean load generator, the game's own client, or the lean generator sending each
// game as an upload with its replay and then the named submission with its receipt.
enum class Sender { Lean, Game, Verified };

// Replays of one typical game, each made distinct by its date (the server refuses a replay it
// has seen), in base64url; taken in turn by the clients.
struct ReplayStock {
  std::vector<std::string> encoded;
  std::int32_t score = 0;
  std::atomic<std::size_t> next{0};
};
ReplayStock* gReplays = nullptr;

struct Target {
  fs::path caFile;
  int port = 0;
  Sender sender = Sender::Lean;
};

double cpuMs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double>& sorted, double fraction) {
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted.empty() ? 0 : sorted[index];
}

// One client thread's way of submitting, set up once per thread.
std::function<SubmitOutcome(std::int32_t, const std::string&)> makeSender(const Target& target) {
  if (target.sender == Sender::Game) {
    ServerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<unsigned>(target.port);
    settings.caBundle = target.caFile.string();
    return [settings](std::int32_t score, const std::string& name) {
      return submitScore(settings, score, name);
    };
  }
  auto client =
      std::make_shared<LeanClient>(makeLeanClient(target.caFile.string(), "127.0.0.1", target.port));
  if (target.sender == Sender::Verified) {
    // A player playing game after game, as the game's client keeps its connection: the session
    // at the start of a game goes on the connection the last game's named score left open; the
    // game's minutes of play outlast the server's idle time-out, so the upload opens a new one,
    // which the named score then shares.
    auto kept = std::make_shared<KeptConnection>();
    return [client, kept](std::int32_t, const std::string& name) {
      const std::string form = std::string("api_key=") + kDefaultApiKey + "&spill=" + kGameId;
      if (leanPostKept(*client, *kept, kSessionPath, form).find(kSuccessMarker) == std::string::npos) {
        return SubmitOutcome{};
      }
      closeKept(*kept); // the game's minutes of play
      // The stock's replays were recorded before any session, so the upload names none: what a
      // session adds to an upload is one row read, beside a whole game played through.
      const std::string& replay = gReplays->encoded[gReplays->next++ % gReplays->encoded.size()];
      const std::string score = std::to_string(gReplays->score);
      const std::string reply =
          leanPostKept(*client, *kept, kSubmitPath, form + "&score=" + score + "&reprise=" + replay);
      const std::size_t at = reply.find("\"kvittering\":\"");
      if (at == std::string::npos) {
        return SubmitOutcome{};
      }
      const std::string receipt = reply.substr(at + 14, 32);
      return judgeReply(
          leanPostKept(*client, *kept, kSubmitPath,
                       buildSubmitBody(kDefaultApiKey, gReplays->score, name) + "&kvittering=" + receipt));
    };
  }
  return [client](std::int32_t score, const std::string& name) { return leanSubmit(*client, score, name); };
}

Figures summarise(std::vector<double>& latencies, int failed, double seconds, double clientCpu,
                  double processCpu) {
  std::sort(latencies.begin(), latencies.end());
  const double accepted = std::max<double>(1, static_cast<double>(latencies.size()));
  return {static_cast<double>(latencies.size()) / seconds,
          percentile(latencies, 0.5),
          percentile(latencies, 0.99),
          failed,
          clientCpu / accepted,
          (processCpu - clientCpu) / accepted};
}

// kClients threads submitting as fast as replies come, for `seconds`.
Figures drive(const Target& target, double seconds) {
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<int> failed{0};
  double clientCpu = 0;
  const double processStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      const double cpuStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
      const auto submit = makeSender(target);
      const std::string name = "Spiller " + std::to_string(i);
      std::vector<double> mine;
      std::minstd_rand scores(static_cast<unsigned>(i + 1));
      while (Clock::now() < end) {
        const auto start = Clock::now();
        const SubmitOutcome outcome = submit(static_cast<std::int32_t>(scores() % 100000), name);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        outcome.ok ? mine.push_back(ms) : (void)failed.fetch_add(1);
      }
      const std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
      clientCpu += cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  return summarise(latencies, failed.load(), seconds, clientCpu,
                   cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart);
}

MHD_Result answerConstant(void*, MHD_Connection* connection, const char*, const char*, const char*,
                          const char*, std::size_t* size, void** context) {
  if (*context == nullptr) {
    *context = connection; // the head: wait for the body
    return MHD_YES;
  }
  if (*size > 0) {
    *size = 0;
    return MHD_YES;
  }
  MHD_Response* response = MHD_create_response_from_buffer(
      std::strlen(kConstantReply), const_cast<char*>(kConstantReply), MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, "Content-Type", "application/json; charset=utf-8");
  MHD_add_response_header(response, "Connection", "close");
  const MHD_Result queued = MHD_queue_response(connection, 200, response);
  MHD_destroy_response(response);
  return queued;
}

Figures measureFloor(const fs::path& dir, Target target, double seconds) {
  const std::string cert = readFile(dir / "cert.pem");
  const std::string key = readFile(dir / "key.pem");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const unsigned loops = std::max(2u, std::thread::hardware_concurrency());
  MHD_Daemon* daemon =
      MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TLS, 0, nullptr, nullptr, answerConstant,
                       nullptr, MHD_OPTION_HTTPS_MEM_CERT, cert.c_str(), MHD_OPTION_HTTPS_MEM_KEY,
                       key.c_str(), MHD_OPTION_HTTPS_PRIORITIES, kTlsPriorities, MHD_OPTION_THREAD_POOL_SIZE,
                       loops, MHD_OPTION_LISTEN_BACKLOG_SIZE, static_cast<unsigned>(kListenBacklog),
                       MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_END);
  if (daemon == nullptr) {
    std::fprintf(stderr, "the floor's server would not start\n");
    std::exit(1);
  }
  target.port = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
  const Figures figures = drive(target, seconds);
  MHD_stop_daemon(daemon);
  return figures;
}

// kReaders threads reading the page and /api/top?limit=100 in turns, paced to kReadsPerSecond
// in all, until `stop`.
ReadFigures readAlongside(const Target& target, const std::atomic<bool>& stop) {
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<int> failed{0};
  const auto start = Clock::now();
  const auto interval = std::chrono::duration<double>(kReaders / kReadsPerSecond);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      const LeanClient client = makeLeanClient(target.caFile.string(), "127.0.0.1", target.port);
      KeptConnection kept;
      std::vector<double> mine;
      auto next = start + std::chrono::duration_cast<Clock::duration>(interval * i / kReaders);
      for (int n = 0; !stop.load(); ++n, next += std::chrono::duration_cast<Clock::duration>(interval)) {
        std::this_thread::sleep_until(next);
        const auto sent = Clock::now();
        const int status = leanGetKept(client, kept, n % 2 == 0 ? "/" : "/api/top?limit=100");
        status == 200 ? mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count())
                      : (void)failed.fetch_add(1);
      }
      closeKept(kept);
      const std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& reader : readers) {
    reader.join();
  }
  std::sort(latencies.begin(), latencies.end());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {static_cast<double>(latencies.size()) / seconds, percentile(latencies, 0.99), failed.load()};
}

Figures measureScored(const fs::path& dir, Store& store, Target target, double seconds,
                      ReadFigures* reads = nullptr) {
  Service service;
  prepareBenchService(service, store);
  if (target.sender == Sender::Verified) {
    service.trust.verifier = std::make_shared<VerifyPool>();
    const int workers = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    startVerifyPool(*service.trust.verifier, workers, static_cast<std::size_t>(kClients));
    service.trust.openSessionsPerClient = 1'000'000'000; // every client is 127.0.0.1
    service.sessions.perWindow = 1'000'000'000;
  } else {
    service.trust.accept = AcceptLevel::Unverified; // today's form
  }
  Listener listener;
  target.port = startBenchListener(listener, service, dir);
  BatchCount count;
  commitsOf(store).beforeBatch = [&count](const std::vector<PendingGame*>& batch) {
    ++count.commits;
    count.games += static_cast<long>(batch.size());
  };
  std::atomic<bool> stopReading{false};
  std::thread readers;
  if (reads != nullptr) {
    readers = std::thread([&] { *reads = readAlongside(target, stopReading); });
  }
  Figures figures = drive(target, seconds);
  stopReading = true;
  if (readers.joinable()) {
    readers.join();
  }
  stopListener(listener, std::chrono::seconds(5));
  commitsOf(store).beforeBatch = nullptr;
  figures.gamesPerCommit =
      static_cast<double>(count.games) / std::max(1.0, static_cast<double>(count.commits));
  return figures;
}

void print(const char* name, const Figures& f) {
  std::printf("%-24s %5.0f accepted/s  p50 %5.1f ms  p99 %5.1f ms  failed %d  CPU per submission: clients "
              "%.2f ms, server %.2f ms  games per commit %.1f\n",
              name, f.perSecond, f.p50Ms, f.p99Ms, f.failed, f.clientCpuMs, f.serverCpuMs, f.gamesPerCommit);
  std::fflush(stdout);
}

// --- The stores

std::optional<Store> openOrSay(const std::string& location, const char* name) {
  std::string error;
  std::optional<Store> store = openStore(location, error);
  if (!store) {
    std::printf("%s: cannot open the database (%s); its row is skipped\n", name, error.c_str());
  }
  return store;
}

// The PostgreSQL row's cluster; nothing, said why, when it cannot start.
std::optional<PgCluster> startBenchCluster(const fs::path& dir) {
  std::string error;
  std::optional<PgCluster> cluster = createPgCluster(dir, true, error);
  if (cluster && !createPgDatabase(*cluster, "scores", error)) {
    removePgCluster(*cluster);
    cluster.reset();
  }
  if (!cluster) {
    std::printf("PostgreSQL: no scratch cluster (%s); its row is skipped\n", error.c_str());
  }
  return cluster;
}

struct Totals {
  double floor = 0, sqlite = 0, postgres = 0, verified = 0;
  double sqliteAgain = 0; // today's form right after each verified round, for the ratio
};

// A finished game of the seeded player lasting about three minutes (2.5 to 3.5) of game time, or
// the one closest to three minutes of the first hundred seeds.
RecordedGame typicalGame() {
  std::optional<RecordedGame> closest;
  const auto distance = [](const RecordedGame& game) {
    return std::abs(static_cast<double>(game.replay.header.gameMicroseconds) / 60e6 - 3.0);
  };
  for (unsigned seed = 1; seed <= 100; ++seed) {
    auto sim = makeTestSim(seed * 7919u);
    RecordedGame game = recordSeededGame(*sim, seed, 20000, true);
    if (game.result != RecordResult::Finished) {
      continue;
    }
    if (distance(game) <= 0.5) {
      return game;
    }
    if (!closest || distance(game) < distance(*closest)) {
      closest = std::move(game);
    }
  }
  return *closest;
}

// Copies of the replay with distinct dates, patched into the header's bytes.
void stockReplays(ReplayStock& stock, const Replay& replay, std::size_t copies) {
  std::vector<std::uint8_t> bytes = writeReplay(replay);
  const ReplayHeader& h = replay.header;
  const std::size_t dateAt =
      kReplayMagicBytes + 2 + 4 + 1 + h.gameVersion.size() + 1 + h.playerName.size() + 4 + 4 + 4 + 8;
  for (std::size_t i = 0; i < copies; ++i) {
    const std::uint64_t date = static_cast<std::uint64_t>(h.date) + i;
    for (int b = 0; b < 8; ++b) {
      bytes[dateAt + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(date >> (8 * b));
    }
    stock.encoded.push_back(encodeBase64Url(bytes));
  }
  stock.score = h.score;
}

// The verification's CPU time per minute of game time, median of five.
double verifyCpuMsPerGameMinute(const Replay& replay) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    const double start = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    const VerifyResult result = verifyReplay(replay);
    runs.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - start);
    if (result.verdict != Verdict::Matches) {
      std::fprintf(stderr, "the benchmark's replay does not verify: %s\n", result.reason.c_str());
      std::exit(1);
    }
  }
  std::sort(runs.begin(), runs.end());
  return runs[2] / (static_cast<double>(replay.header.gameMicroseconds) / 60e6);
}

struct Rig {
  fs::path dir;
  Target target;
  std::optional<Store> sqlite;
  std::optional<Store> postgres;
};

void runRound(Rig& rig, const std::string& only, bool first, double seconds, Totals& totals) {
  const auto wanted = [&](const char* name) { return only.empty() || only == name; };
  if (wanted("floor")) {
    const Figures floor = measureFloor(rig.dir, rig.target, seconds);
    print("bare TLS (floor)", floor);
    totals.floor += floor.perSecond;
  }
  if (rig.sqlite && wanted("sqlite")) {
    const Figures sqlite = measureScored(rig.dir, *rig.sqlite, rig.target, seconds);
    print("frostlyn-scored SQLite", sqlite);
    totals.sqlite += sqlite.perSecond;
  }
  if (rig.postgres && wanted("postgresql")) {
    const Figures postgres = measureScored(rig.dir, *rig.postgres, rig.target, seconds);
    print("frostlyn-scored PostgreSQL", postgres);
    totals.postgres += postgres.perSecond;
  }
  if (rig.sqlite && (only.empty() || only == "verified")) {
    Target verified = rig.target;
    verified.sender = Sender::Verified;
    const Figures figures = measureScored(rig.dir, *rig.sqlite, verified, seconds);
    print("SQLite, verified replay", figures);
    totals.verified += figures.perSecond;
    const Figures today = measureScored(rig.dir, *rig.sqlite, rig.target, seconds);
    print("SQLite, today's form", today);
    totals.sqliteAgain += today.perSecond;
  }
  if (rig.sqlite && ((first && only.empty()) || only == "game")) {
    Target game = rig.target;
    game.sender = Sender::Game;
    print("SQLite, game's client", measureScored(rig.dir, *rig.sqlite, game, seconds));
  }
}

// Each back-end alone and beside the readers, in turns within the round, so that a drift of the
// machine touches both alike.
void runReadersRound(Rig& rig, double seconds, Totals& alone, Totals& beside) {
  const struct {
    const char* name;
    std::optional<Store>& store;
    double Totals::*total;
  } rows[] = {{"SQLite", rig.sqlite, &Totals::sqlite}, {"PostgreSQL", rig.postgres, &Totals::postgres}};
  for (const auto& row : rows) {
    if (!row.store) {
      continue;
    }
    const Figures without = measureScored(rig.dir, *row.store, rig.target, seconds);
    print((std::string(row.name) + ", no readers").c_str(), without);
    ReadFigures reads;
    const Figures with = measureScored(rig.dir, *row.store, rig.target, seconds, &reads);
    print((std::string(row.name) + ", with readers").c_str(), with);
    std::printf("%-24s %5.0f reads/s  p99 %5.1f ms  failed %d\n", "  the readers", reads.perSecond,
                reads.p99Ms, reads.failed);
    // The whole process's CPU (clients, readers and server) in cores: on a machine the writers
    // already fill, what the readers take shows here rather than as time waited.
    const auto cores = [](const Figures& f) { return f.perSecond * (f.clientCpuMs + f.serverCpuMs) / 1000; };
    std::printf("%-24s %.2f cores alone, %.2f with readers\n", "  process CPU", cores(without), cores(with));
    alone.*row.total += without.perSecond;
    beside.*row.total += with.perSecond;
  }
}

void printReadersSummary(const Totals& alone, const Totals& beside) {
  for (const auto& [name, total] :
       {std::pair{"SQLite", &Totals::sqlite}, {"PostgreSQL", &Totals::postgres}}) {
    if (alone.*total > 0) {
      std::printf("%s: %.0f submissions/s alone, %.0f beside %d readers at %.0f reads/s: %+.1f %%\n", name,
                  alone.*total, beside.*total, kReaders, kReadsPerSecond,
                  100.0 * (beside.*total / alone.*total - 1.0));
    }
  }
}

void printSummary(Rig& rig, const Totals& totals) {
  const auto stored = [](std::optional<Store>& store) {
    return store ? static_cast<long long>(countGames(*store).value_or(-1)) : 0LL;
  };
  if (totals.floor > 0) {
    std::printf("SQLite / floor: %.2f   PostgreSQL / floor: %.2f\n", totals.sqlite / totals.floor,
                totals.postgres / totals.floor);
  }
  if (totals.verified > 0 && totals.sqliteAgain > 0) {
    std::printf("SQLite, verified replay / today's form: %.2f (target >= 0.50)\n",
                totals.verified / totals.sqliteAgain);
  }
  std::printf("games stored: SQLite %lld, PostgreSQL %lld\n", stored(rig.sqlite), stored(rig.postgres));
}

} // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const std::string only = argc > 3 ? argv[3] : "";
  Rig rig;
  rig.dir = fs::temp_directory_path() / ("frostlyn-bench-" + std::to_string(::getpid()));
  fs::create_directories(rig.dir);
  makeBenchCertificate(rig.dir);
  rig.target.caFile = rig.dir / "cert.pem";
  initNetwork(ServerSettings{});
  rig.sqlite = openOrSay((rig.dir / "scores.db").string(), "SQLite");
  const std::optional<PgCluster> cluster = startBenchCluster(newPgClusterDir());
  if (cluster) {
    rig.postgres = openOrSay(pgTcpUri(*cluster, "scores"), "PostgreSQL");
  }
  // The server's access log goes to a file, as it would in service.
  const int log = ::open((rig.dir / "access.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int savedStderr = ::dup(STDERR_FILENO);
  ::dup2(log, STDERR_FILENO);
  std::printf("%d clients, a fresh TCP connection and full TLS handshake per submission, %.0f s per round, "
              "%d cores\n",
              kClients, seconds, std::thread::hardware_concurrency());
  const RecordedGame typical = typicalGame();
  ReplayStock replays;
  stockReplays(replays, typical.replay, 4000);
  gReplays = &replays;
  std::printf("typical game: %.1f min of game time, score %d, replay %zu bytes (%zu in base64url); "
              "verification CPU %.1f ms per game-minute\n",
              static_cast<double>(typical.replay.header.gameMicroseconds) / 60e6, typical.replay.header.score,
              writeReplay(typical.replay).size(), replays.encoded.front().size(),
              verifyCpuMsPerGameMinute(typical.replay));
  Totals totals;
  Totals besideReaders;
  for (int round = 0; round < rounds; ++round) {
    only == "readers" ? runReadersRound(rig, seconds, totals, besideReaders)
                      : runRound(rig, only, round == 0, seconds, totals);
  }
  ::dup2(savedStderr, STDERR_FILENO);
  only == "readers" ? printReadersSummary(totals, besideReaders) : printSummary(rig, totals);
  for (std::optional<Store>* store : {&rig.sqlite, &rig.postgres}) {
    if (*store) {
      closeStore(**store);
    }
  }
  if (cluster) {
    removePgCluster(*cluster);
  }
  fs::remove_all(rig.dir);
  return 0;
}
