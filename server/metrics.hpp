#pragma once

// The server's counters for /metrics, in the Prometheus text format: requests by route and
// status, how long submissions and the database take, database errors, rate-limit refusals and
// the replay verification queue. Every update is a relaxed atomic add on a fixed slot, so counting
// costs a request no lock and no allocation; only /metrics itself reads them all.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The routes counted by name; every other path counts as "other", so that a client cannot
// grow the output by asking for new paths. A new route is added here to be counted by name.
// "upload" is a post to /highscores.php that carries a replay; "/replay/" is every replay download,
// "/spiller/" and "/api/player/" every player's page.
inline constexpr std::array<const char*, 11> kMetricRoutes{
    "/highscores.php", "/",      "/api/top", "/healthz",  "/readyz",     "/metrics",
    "/session",        "upload", "/replay/", "/spiller/", "/api/player/"};
inline constexpr const char* kUploadMetricRoute = "upload";
inline constexpr const char* kReplayMetricRoute = "/replay/";
// The routes counted as one series whatever follows them.
inline constexpr std::array<const char*, 3> kMetricPrefixRoutes{"/replay/", "/spiller/", "/api/player/"};
inline constexpr std::size_t kOtherRoute = kMetricRoutes.size();
// The statuses the server answers with; any other counts under the last slot, status="other".
inline constexpr std::array<int, 16> kMetricStatuses{200, 304, 400, 401, 403, 404, 405, 408,
                                                     411, 413, 415, 422, 429, 431, 500, 503};
// Upper bounds in seconds of the latency histograms' buckets (+Inf follows).
inline constexpr std::array<double, 14> kLatencyBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                        0.1,    0.25,  0.5,    1,     2.5,  5,     10};

// What the store was asked to do, for the database's latency and errors.
enum class DatabaseOperation {
  RecordGame,
  ReadTop,
  CountPlayers,
  Ready,
  AddSession,
  TakeSession,
  ReplaySeen,
  KeepReceipt,
  TakeReceipt,
  StoreRefusal,
  ReadReplay,
  ReadBans,
  Count
};
// The limits whose refusals are counted.
enum class RateLimitKind { Submissions, WrongKeys, Sessions, Uploads, UploadMemory, Count };

struct LatencyHistogram {
  std::array<std::atomic<std::uint64_t>, kLatencyBuckets.size() + 1> perBucket{}; // not cumulative
  std::atomic<std::uint64_t> sumNanoseconds{0};
};

struct Metrics {
  std::array<std::atomic<std::uint64_t>, (kMetricRoutes.size() + 1) * (kMetricStatuses.size() + 1)>
      requests{};
  LatencyHistogram submissionSeconds; // a whole submission in, to its reply
  std::array<LatencyHistogram, static_cast<std::size_t>(DatabaseOperation::Count)> databaseSeconds{};
  std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(DatabaseOperation::Count)> databaseErrors{};
  std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(RateLimitKind::Count)> rateLimitRefusals{};
  std::atomic<std::int64_t> verificationQueue{0}; // replays waiting for or in verification
  LatencyHistogram verificationSeconds;           // one replay's verification
};

// --- Counting (any thread, lock-free)

// One answered request; `path` is the request's decoded path, or kUploadMetricRoute.
void countRequest(Metrics& metrics, std::string_view path, int status);
void observeSubmission(Metrics& metrics, std::chrono::nanoseconds took);
void observeDatabase(Metrics& metrics, DatabaseOperation operation, std::chrono::nanoseconds took, bool ok);
void countRateLimitRefusal(Metrics& metrics, RateLimitKind kind);

// For the replay verification: call setVerificationQueue whenever the number of replays waiting
// for or in verification changes, and observeVerification when one is done. Both stay zero (and
// are still shown) while the server verifies nothing.
void setVerificationQueue(Metrics& metrics, std::int64_t waiting);
void observeVerification(Metrics& metrics, std::chrono::nanoseconds took);

// --- Showing

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// Every metric in the Prometheus text exposition format (version 0.0.4).
std::string renderMetrics(const Metrics& metrics);

// A label value as the format writes it: backslash, double quote and line feed escaped.
std::string escapeLabelValue(std::string_view value);
