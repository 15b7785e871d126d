// Accepted submissions per second and their latency on frostlyn-scored, next to
// the floor the TLS handshakes set: a bare cpp-httplib TLS server answering a
// constant. 32 clients at once, each submission on a fresh TLS connection made by
// the game's own submitScore. A timing harness, not a test: it prints figures.
//   server_bench [seconds per round, default 5] [rounds, default 2] [floor|scored: only that one, for
//   profiling]

#include "scores/submit.hpp"
#include "server/routes.hpp"
#include "server/serve.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 32;
constexpr const char* kConstantReply = R"({"ok":true,"plass":1,"totalt":1})";

struct Figures {
  double perSecond = 0;
  double p50Ms = 0;
  double p99Ms = 0;
  int failed = 0;
  double clientCpuMs = 0; // CPU time of the client threads per accepted submission
  double serverCpuMs = 0; // the rest of the process's CPU time per accepted submission
};

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// A P-256 certificate for 127.0.0.1, signed by itself and trusted as its own CA.
void makeCertificate(const std::filesystem::path& dir) {
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=bench"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string());
}

double percentile(std::vector<double>& sorted, double fraction) {
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted.empty() ? 0 : sorted[index];
}

// kClients threads submitting as fast as replies come, for `seconds`.
Figures drive(const ServerSettings& target, double seconds) {
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<int> failed{0};
  double clientCpu = 0;
  const double processStart = processCpuMs();
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      const double cpuStart = threadCpuMs();
      std::vector<double> mine;
      std::minstd_rand scores(static_cast<unsigned>(i + 1));
      while (Clock::now() < end) {
        const auto start = Clock::now();
        const SubmitOutcome outcome =
            submitScore(target, static_cast<std::int32_t>(scores() % 100000), "Spiller " + std::to_string(i));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        outcome.ok ? mine.push_back(ms) : (void)failed.fetch_add(1);
      }
      const std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
      clientCpu += threadCpuMs() - cpuStart;
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  const double processCpu = processCpuMs() - processStart;
  std::sort(latencies.begin(), latencies.end());
  const double accepted = std::max<double>(1, static_cast<double>(latencies.size()));
  return {static_cast<double>(latencies.size()) / seconds,
          percentile(latencies, 0.5),
          percentile(latencies, 0.99),
          failed.load(),
          clientCpu / accepted,
          (processCpu - clientCpu) / accepted};
}

// Serves `server` on a free port of 127.0.0.1 while `drive` runs against it.
Figures measure(httplib::Server& server, const ServerSettings& base, double seconds) {
  setServerLimits(server);
  const int port = bindListener(server, "127.0.0.1", 0);
  std::thread listener([&server] { server.listen_after_bind(); });
  while (!server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ServerSettings target = base;
  target.port = static_cast<unsigned>(port);
  const Figures figures = drive(target, seconds);
  server.stop();
  listener.join();
  return figures;
}

Figures measureFloor(const std::filesystem::path& dir, const ServerSettings& base, double seconds) {
  httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  server.Post(kSubmitPath, [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kConstantReply, "application/json; charset=utf-8");
  });
  return measure(server, base, seconds);
}

Figures measureScored(const std::filesystem::path& dir, Store& store, const ServerSettings& base,
                      double seconds) {
  httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  Service service;
  service.apiKey = digestKey(kDefaultApiKey);
  service.store = &store;
  service.limiter.perWindow = 1'000'000'000;
  installRoutes(server, service);
  return measure(server, base, seconds);
}

void print(const char* name, const Figures& f) {
  std::printf(
      "%-17s %5.0f accepted/s  p50 %5.1f ms  p99 %5.1f ms  failed %d  CPU per submission: clients %.2f ms,"
      " server %.2f ms\n",
      name, f.perSecond, f.p50Ms, f.p99Ms, f.failed, f.clientCpuMs, f.serverCpuMs);
}

} // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const std::string only = argc > 3 ? argv[3] : "";
  const auto dir = std::filesystem::temp_directory_path() / ("frostlyn-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  makeCertificate(dir);
  std::string error;
  std::optional<Store> store = openStore((dir / "scores.db").string(), error);
  if (!store) {
    std::fprintf(stderr, "cannot open the database: %s\n", error.c_str());
    return 1;
  }
  ServerSettings base;
  base.host = "127.0.0.1";
  base.caBundle = (dir / "cert.pem").string();
  initNetwork(base);
  // The server's access log goes to a file, as it would in service.
  const int log = ::open((dir / "access.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int savedStderr = ::dup(STDERR_FILENO);
  ::dup2(log, STDERR_FILENO);
  std::printf("%d clients, a fresh TLS connection per submission, %.0f s per round, %d cores\n", kClients,
              seconds, std::thread::hardware_concurrency());
  double floorSum = 0, scoredSum = 0;
  for (int round = 0; round < rounds; ++round) {
    const Figures floor = only != "scored" ? measureFloor(dir, base, seconds) : Figures{};
    const Figures scored = only != "floor" ? measureScored(dir, *store, base, seconds) : Figures{};
    print("bare TLS (floor)", floor);
    print("frostlyn-scored", scored);
    floorSum += floor.perSecond;
    scoredSum += scored.perSecond;
  }
  ::dup2(savedStderr, STDERR_FILENO);
  std::printf("frostlyn-scored / floor: %.2f   (games stored: %lld)\n", scoredSum / floorSum,
              static_cast<long long>(countGames(*store).value_or(-1)));
  closeStore(*store);
  std::filesystem::remove_all(dir);
  return 0;
}
