/*
 * Keeps the server's counters in fixed arrays and writes them out as Prometheus text. The counting
 * functions turn a path, status, operation or limit into an array index, and renderMetrics walks
 * the same arrays and turns each index back into a label. Both sides must therefore agree on the
 * index arithmetic and on the order of the name tables. An observed time goes into one bucket
 * only; the buckets are added up when they are shown.
 */
#include "server/metrics.hpp"

#include <algorithm>
#include <charconv>

namespace {

// The counters guard no other data, so each update must be atomic but needs no ordering against
// other memory.
constexpr auto kRelaxed = std::memory_order_relaxed;

// Indexed by the enum's value, so the names must stand in DatabaseOperation's order. An operation
// added to the enum needs its name here too: a shorter list still compiles and leaves a null
// pointer at the end.
constexpr std::array<const char*, static_cast<std::size_t>(DatabaseOperation::Count)> kOperationNames{
    "record_game", "read_top",     "count_players", "ready",         "add_session", "take_session",
    "replay_seen", "keep_receipt", "take_receipt",  "store_refusal", "read_replay", "read_bans"};
// In RateLimitKind's order, for the same reason.
constexpr std::array<const char*, static_cast<std::size_t>(RateLimitKind::Count)> kLimitNames{
    "submissions", "wrong_keys", "sessions", "uploads", "upload_memory"};

// The row of a path in the request counters. A path that is not found gives the end index, which
// is the slot for "other": /api/top is 2, /nothing is 11.
std::size_t routeSlot(std::string_view path) {
  for (const char* prefix : kMetricPrefixRoutes) {
    if (path.starts_with(prefix)) {
      path = prefix; // one series for every replay or player, whatever its id or name
    }
  }
  const auto found = std::find(kMetricRoutes.begin(), kMetricRoutes.end(), path);
  return static_cast<std::size_t>(found - kMetricRoutes.begin());
}

// The column of a status, found the same way: 404 is 5, and 418, not being listed, is 16.
std::size_t statusSlot(int status) {
  const auto found = std::find(kMetricStatuses.begin(), kMetricStatuses.end(), status);
  return static_cast<std::size_t>(found - kMetricStatuses.begin());
}

void observe(LatencyHistogram& histogram, std::chrono::nanoseconds took) {
  const double seconds = std::chrono::duration<double>(took).count();
  // Picks the first bound not below the time, since a bucket includes its upper bound. 3 ms goes
  // to index 3 (0.005); 12 s passes every bound and lands at index 14, the extra +Inf slot.
  const auto bucket = std::lower_bound(kLatencyBuckets.begin(), kLatencyBuckets.end(), seconds);
  histogram.perBucket[static_cast<std::size_t>(bucket - kLatencyBuckets.begin())].fetch_add(1, kRelaxed);
  // The sum is unsigned, so a negative duration adds zero instead of wrapping round to a huge
  // value.
  histogram.sumNanoseconds.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(0, took.count())),
                                     kRelaxed);
}

// The shortest text that reads back as the same double.
std::string number(double value) {
  // The shortest form of a double fits in 32 characters. It may be scientific, as 5e-04 for
  // 0.0005, which Prometheus reads as the same number.
  std::array<char, 32> text{};
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? std::string(text.data(), end) : "NaN";
}

// HELP text: backslash and line feed escaped.
std::string escapeHelp(std::string_view text) {
  // A double quote stays as it is, because HELP text is not quoted.
  std::string escaped;
  for (const char c : text) {
    escaped += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
  }
  return escaped;
}

// To be called once for a metric name, before its samples.
void family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + escapeHelp(help) + "\n# TYPE " + name + " " + type + "\n";
}

// name{labels} value; `labels` already written as name="escaped value" pairs.
void sample(std::string& out, const std::string& name, const std::string& labels, const std::string& value) {
  out += name + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
}

std::string label(const char* name, std::string_view value) {
  return std::string(name) + "=\"" + escapeLabelValue(value) + "\"";
}

// The buckets cumulative, +Inf last and equal to _count: all taken from the same reads.
void histogramSamples(std::string& out, const std::string& name, const std::string& labels,
                      const LatencyHistogram& histogram) {
  // The le label comes after the others, so the comma is needed only when there are others.
  const std::string prefix = labels.empty() ? "" : labels + ",";
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < histogram.perBucket.size(); ++i) {
    // Slots holding 2, 0 and 1 are shown as 2, 2 and 3.
    cumulative += histogram.perBucket[i].load(kRelaxed);
    const std::string bound = i < kLatencyBuckets.size() ? number(kLatencyBuckets[i]) : "+Inf";
    sample(out, name + "_bucket", prefix + label("le", bound), std::to_string(cumulative));
  }
  // Read apart from the buckets, so under load it may include an observation that they miss, or
  // the reverse.
  sample(out, name + "_sum", labels,
         number(static_cast<double>(histogram.sumNanoseconds.load(kRelaxed)) / 1e9));
  sample(out, name + "_count", labels, std::to_string(cumulative));
}

void renderRequests(std::string& out, const Metrics& metrics) {
  family(out, "frostlyn_scored_requests_total", "counter", "Requests answered, by route and status.");
  // Both loops run one past their table to reach the slots for "other".
  for (std::size_t route = 0; route <= kMetricRoutes.size(); ++route) {
    for (std::size_t status = 0; status <= kMetricStatuses.size(); ++status) {
      // The same arithmetic as in countRequest, with 17 slots to a route: /api/top with 404 is 2 *
      // 17 + 5 = 39.
      const std::uint64_t count =
          metrics.requests[route * (kMetricStatuses.size() + 1) + status].load(kRelaxed);
      if (count == 0) {
        continue; // a series appears with its first request
      }
      const std::string routeName = route < kMetricRoutes.size() ? kMetricRoutes[route] : "other";
      const std::string statusName =
          status < kMetricStatuses.size() ? std::to_string(kMetricStatuses[status]) : "other";
      sample(out, "frostlyn_scored_requests_total",
             label("route", routeName) + "," + label("status", statusName), std::to_string(count));
    }
  }
}

void renderSubmissions(std::string& out, const Metrics& metrics) {
  family(out, "frostlyn_scored_submission_seconds", "histogram",
         "Time from a whole submission received to its reply.");
  histogramSamples(out, "frostlyn_scored_submission_seconds", "", metrics.submissionSeconds);
}

void renderDatabase(std::string& out, const Metrics& metrics) {
  family(out, "frostlyn_scored_database_seconds", "histogram", "Time the store took, by operation.");
  for (std::size_t i = 0; i < kOperationNames.size(); ++i) {
    histogramSamples(out, "frostlyn_scored_database_seconds", label("operation", kOperationNames[i]),
                     metrics.databaseSeconds[i]);
  }
  family(out, "frostlyn_scored_database_errors_total", "counter",
         "Store operations that failed, by operation.");
  // A second loop rather than one more line in the first, because the format wants all lines of a
  // family together.
  for (std::size_t i = 0; i < kOperationNames.size(); ++i) {
    sample(out, "frostlyn_scored_database_errors_total", label("operation", kOperationNames[i]),
           std::to_string(metrics.databaseErrors[i].load(kRelaxed)));
  }
}

void renderLimits(std::string& out, const Metrics& metrics) {
  family(out, "frostlyn_scored_rate_limit_refusals_total", "counter",
         "Requests refused with 429 (or 503 for upload_memory), by the limit that refused them.");
  // Limits that have refused nothing are shown as zero, unlike the request series.
  for (std::size_t i = 0; i < kLimitNames.size(); ++i) {
    sample(out, "frostlyn_scored_rate_limit_refusals_total", label("limit", kLimitNames[i]),
           std::to_string(metrics.rateLimitRefusals[i].load(kRelaxed)));
  }
}

void renderVerification(std::string& out, const Metrics& metrics) {
  family(out, "frostlyn_scored_verification_queue_replays", "gauge",
         "Replays waiting for or in verification.");
  sample(out, "frostlyn_scored_verification_queue_replays", "",
         std::to_string(metrics.verificationQueue.load(kRelaxed)));
  family(out, "frostlyn_scored_verification_seconds", "histogram", "Time one replay's verification took.");
  histogramSamples(out, "frostlyn_scored_verification_seconds", "", metrics.verificationSeconds);
}

} // namespace

void countRequest(Metrics& metrics, std::string_view path, int status) {
  metrics.requests[routeSlot(path) * (kMetricStatuses.size() + 1) + statusSlot(status)].fetch_add(1,
                                                                                                  kRelaxed);
}

void observeSubmission(Metrics& metrics, std::chrono::nanoseconds took) {
  observe(metrics.submissionSeconds, took);
}

// A failed operation is timed as well, so the histogram's count includes the failures. Count is no
// operation: it would index past the end of both arrays.
void observeDatabase(Metrics& metrics, DatabaseOperation operation, std::chrono::nanoseconds took, bool ok) {
  const auto slot = static_cast<std::size_t>(operation);
  observe(metrics.databaseSeconds[slot], took);
  if (!ok) {
    metrics.databaseErrors[slot].fetch_add(1, kRelaxed);
  }
}

void countRateLimitRefusal(Metrics& metrics, RateLimitKind kind) {
  metrics.rateLimitRefusals[static_cast<std::size_t>(kind)].fetch_add(1, kRelaxed);
}

// Takes the whole number waiting, not a change, and replaces the one before.
void setVerificationQueue(Metrics& metrics, std::int64_t waiting) {
  metrics.verificationQueue.store(waiting, kRelaxed);
}

void observeVerification(Metrics& metrics, std::chrono::nanoseconds took) {
  observe(metrics.verificationSeconds, took);
}

// Not a snapshot: counters are read one by one while other threads go on counting, so two families
// may differ by a few requests.
std::string renderMetrics(const Metrics& metrics) {
  std::string out;
  renderRequests(out, metrics);
  renderSubmissions(out, metrics);
  renderDatabase(out, metrics);
  renderLimits(out, metrics);
  renderVerification(out, metrics);
  return out;
}

std::string escapeLabelValue(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    escaped += c == '\\' ? "\\\\" : c == '"' ? "\\\"" : c == '\n' ? "\\n" : std::string(1, c);
  }
  return escaped;
}
