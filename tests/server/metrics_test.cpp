// The operator's routes: /metrics read by the rules of the Prometheus text format after real
// traffic, /healthz and /readyz, who may see them on the server's own listener, and the separate
// address of --metrics-listen.

#include "http_client.hpp"
#include "scored_process.hpp"
#include "scores/protocol.hpp"
#include "server/metrics.hpp"
#include "server_fixture.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

// --- A reader of the text format, strict where the format is

struct MetricSample {
  // The name as the line has it: a histogram's sample keeps its _bucket, _sum or _count here, and
  // familyOf finds the family it belongs to.
  std::string name;
  std::map<std::string, std::string> labels; // values unescaped
  double value = 0;
};

// Type and help stay empty until their lines are read. readCommentLine takes a filled one as a
// sign of a second line, and checkConventions reports one left empty.
struct MetricFamily {
  std::string type;
  std::string help;
  std::vector<MetricSample> samples;
};

// Errors are gathered rather than thrown, so one reading shows every fault it meets; a text is
// accepted when the list is empty.
struct Exposition {
  std::map<std::string, MetricFamily> families;
  std::vector<std::string> errors; // every rule broken, with its line
};

// Both patterns are used with regex_match, so they must fit the whole name. A colon may stand in a
// metric's name but not in a label's.
const std::regex kMetricName("[a-zA-Z_:][a-zA-Z0-9_:]*");
const std::regex kLabelName("[a-zA-Z_][a-zA-Z0-9_]*");

// Reads a sample's value or the bound in an le label. The three special spellings are matched
// exactly; empty text, text that is no number and numbers out of range make stod throw, and give
// nothing.
std::optional<double> parseValue(const std::string& text) {
  if (text == "+Inf") {
    return INFINITY;
  }
  if (text == "-Inf") {
    return -INFINITY;
  }
  if (text == "NaN") {
    return NAN;
  }
  std::size_t used = 0;
  try {
    const double value = std::stod(text, &used);
    // stod stops quietly at the first character it can't use: of "12abc" it takes 2 characters of
    // 5, so the whole text is refused.
    return used == text.size() ? std::optional(value) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The labels from just after '{' to the matching '}'; `at` ends after it. Escapes: \\ \" \n only.
bool parseLabels(const std::string& line, std::size_t& at, std::map<std::string, std::string>& labels) {
  // One name="value" pair per turn, with `at` on the first character of the name. A comma just
  // before '}' is accepted, since the loop then ends.
  while (at < line.size() && line[at] != '}') {
    // Whatever stands before the '=' is taken as the name, and stray characters in it fail the
    // pattern further down. In {a="x"y"} the second turn starts at y, finds no '=' and refuses the
    // line.
    const std::size_t equals = line.find('=', at);
    if (equals == std::string::npos || equals + 1 >= line.size() || line[equals + 1] != '"') {
      return false;
    }
    const std::string name = line.substr(at, equals - at);
    std::string value;
    std::size_t i = equals + 2;
    for (; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\') {
        // Stepping i onto the escaped character keeps an escaped quote from ending the value. The
        // '\0' stands for a backslash at the end of the line and fails the next test.
        const char next = i + 1 < line.size() ? line[++i] : '\0';
        if (next != '\\' && next != '"' && next != 'n') {
          return false;
        }
        value += next == 'n' ? '\n' : next;
      } else {
        value += line[i];
      }
    }
    // Refuses a value whose closing quote never came, a malformed name, a name with the prefix
    // Prometheus keeps for its own use, and a label given twice, for which emplace reports false.
    if (i >= line.size() || !std::regex_match(name, kLabelName) || name.starts_with("__") ||
        !labels.emplace(name, value).second) {
      return false;
    }
    at = i + 1;
    if (at < line.size() && line[at] == ',') {
      ++at;
    }
  }
  // True when the loop stopped at '}' and false when it ran off the line; the increment moves `at`
  // past the brace for parseSample.
  return at++ < line.size();
}

// Takes a line apart from left to right: name, optional labels, one space, value. `at` marks how
// far it has come, and the first part that doesn't fit gives nothing.
std::optional<MetricSample> parseSample(const std::string& line) {
  MetricSample sample;
  // Without a brace or space the search gives npos; min turns that into the line's length, so the
  // whole line is the name and the test for a space below refuses it.
  std::size_t at = std::min(line.find_first_of("{ "), line.size());
  sample.name = line.substr(0, at);
  if (!std::regex_match(sample.name, kMetricName)) {
    return std::nullopt;
  }
  // `at` is passed by reference: it enters parseLabels just after '{' and comes back just after
  // '}', where the space before the value must be.
  if (at < line.size() && line[at] == '{' && !parseLabels(line, ++at, sample.labels)) {
    return std::nullopt;
  }
  if (at >= line.size() || line[at] != ' ') {
    return std::nullopt;
  }
  std::string rest = line.substr(at + 1);
  // With no second space find gives npos and the rest is kept whole. A time stamp is cut off
  // unread.
  rest = rest.substr(0, rest.find(' ')); // an optional time stamp follows
  const std::optional<double> value = parseValue(rest);
  if (!value) {
    return std::nullopt;
  }
  sample.value = *value;
  return sample;
}

// The family a sample belongs to: its own name, or a histogram's name without the suffix.
std::string familyOf(const Exposition& exposition, const std::string& name) {
  // A suffix is dropped only if the shorter name is already known as a histogram, so a counter or
  // gauge that happens to end in _count stays its own family. This relies on the TYPE line having
  // been read first.
  for (const char* suffix : {"_bucket", "_sum", "_count"}) {
    const std::string base = name.ends_with(suffix) ? name.substr(0, name.size() - std::strlen(suffix)) : "";
    const auto found = exposition.families.find(base);
    if (!base.empty() && found != exposition.families.end() && found->second.type == "histogram") {
      return base;
    }
  }
  return name;
}

void readCommentLine(Exposition& out, const std::string& line) {
  std::istringstream words(line.substr(2));
  std::string keyword, name, rest;
  words >> keyword >> name;
  // getline leaves the space that followed the name at the front of the text, so the first
  // character is dropped unless nothing came.
  std::getline(words, rest);
  rest = rest.empty() ? rest : rest.substr(1);
  if (keyword != "HELP" && keyword != "TYPE") {
    return; // any other comment
  }
  if (!std::regex_match(name, kMetricName)) {
    out.errors.push_back("bad name: " + line);
    return;
  }
  // HELP and TYPE may come in either order: the first of them creates the family. One declared
  // without samples stays in the map and is still held to the conventions.
  MetricFamily& family = out.families[name];
  if (keyword == "TYPE") {
    static const std::set<std::string> kTypes{"counter", "gauge", "histogram", "summary", "untyped"};
    // Samples already in the family mean the TYPE came too late: parseExposition files a sample
    // under its name even when nothing declared it.
    if (!family.type.empty() || !family.samples.empty() || kTypes.count(rest) == 0) {
      out.errors.push_back("TYPE twice, late or unknown: " + line);
    }
    family.type = rest;
  } else if (!family.help.empty()) {
    out.errors.push_back("HELP twice: " + line);
  } else {
    family.help = rest;
  }
}

// Reads the text line by line and goes on after an error, so later faults are reported too. It
// checks what can be seen while reading; rules about whole families wait for checkConventions.
Exposition parseExposition(const std::string& text) {
  Exposition out;
  std::set<std::string> series;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      continue;
    }
    if (line.starts_with("#")) {
      readCommentLine(out, line);
      continue;
    }
    const std::optional<MetricSample> sample = parseSample(line);
    if (!sample) {
      out.errors.push_back("not a sample: " + line);
      continue;
    }
    // familyOf knows just the TYPE lines read so far. A bucket that comes before its TYPE is
    // therefore filed under its full name and reported here.
    const std::string family = familyOf(out, sample->name);
    if (out.families.count(family) == 0 || out.families[family].type.empty()) {
      out.errors.push_back("sample before its TYPE: " + line);
    }
    // The labels come from a sorted map, so their order in the line doesn't matter: {b="2",a="1"}
    // and {a="1",b="2"} both give name|a=1|b=2 and count as the same series.
    std::string key = sample->name;
    for (const auto& [name, value] : sample->labels) {
      key += "|" + name + "=" + value;
    }
    if (!series.insert(key).second) {
      out.errors.push_back("the same series twice: " + line);
    }
    out.families[family].samples.push_back(*sample);
  }
  // getline returns a last line with or without its line feed, so the missing end has to be looked
  // for in the text itself.
  if (!text.empty() && !text.ends_with("\n")) {
    out.errors.push_back("the last line has no line end");
  }
  return out;
}

// A histogram's rules, per series (its labels but le): buckets in rising order of le,
// cumulative, the last +Inf and equal to _count; _sum present.
void checkHistogram(Exposition& out, const std::string& name, const MetricFamily& family) {
  // Keyed by the labels without le, so that each combination of the other labels is judged as a
  // histogram of its own. The rows (bound, count) keep the order of the output and are not sorted,
  // or a wrong order would go unseen.
  std::map<std::map<std::string, std::string>, std::vector<std::pair<double, double>>> buckets;
  std::map<std::map<std::string, std::string>, double> counts, sums;
  for (const MetricSample& sample : family.samples) {
    // A copy, because le has to be taken out to get the key that _count and _sum of the same
    // series have.
    auto labels = sample.labels;
    if (sample.name == name + "_bucket") {
      const auto le = labels.find("le");
      const std::optional<double> bound = le == labels.end() ? std::nullopt : parseValue(le->second);
      if (!bound) {
        out.errors.push_back(name + ": a bucket without a readable le");
        continue;
      }
      labels.erase("le");
      buckets[labels].emplace_back(*bound, sample.value);
    } else if (sample.name == name + "_count") {
      counts[labels] = sample.value;
    } else if (sample.name == name + "_sum") {
      sums[labels] = sample.value;
    } else {
      out.errors.push_back(name + ": a sample of another name, " + sample.name);
    }
  }
  for (const auto& [labels, rows] : buckets) {
    for (std::size_t i = 1; i < rows.size(); ++i) {
      // Written as "not greater" so that equal bounds, and a NaN, fail as well. Counts may stay
      // level but not fall: 2 at le="1" followed by 1 at le="+Inf" is an error.
      if (!(rows[i].first > rows[i - 1].first) || rows[i].second < rows[i - 1].second) {
        out.errors.push_back(name + ": buckets not rising or not cumulative");
      }
    }
    if (rows.empty() || !std::isinf(rows.back().first)) {
      out.errors.push_back(name + ": the last bucket is not +Inf");
    } else if (counts.count(labels) == 0 || counts.at(labels) != rows.back().second) {
      out.errors.push_back(name + ": _count is not the +Inf bucket");
    }
    if (sums.count(labels) == 0) {
      out.errors.push_back(name + ": no _sum");
    }
  }
}

// The naming conventions: our prefix, a help text, counters end in _total, histograms of time
// are in seconds, and a counter's or gauge's samples carry the family's own name.
void checkConventions(Exposition& out) {
  for (const auto& [name, family] : out.families) {
    if (!name.starts_with("frostlyn_scored_") || family.help.empty() || family.type.empty()) {
      out.errors.push_back(name + ": no prefix, HELP or TYPE");
    }
    // Together with the next test this makes _total the mark of a counter both ways: no counter
    // without it, and no other type with it.
    if (family.type == "counter" && !name.ends_with("_total")) {
      out.errors.push_back(name + ": a counter not named _total");
    }
    if (family.type != "counter" && name.ends_with("_total")) {
      out.errors.push_back(name + ": named _total but not a counter");
    }
    if (family.type == "histogram") {
      if (!name.ends_with("_seconds")) {
        out.errors.push_back(name + ": a histogram of time not in _seconds");
      }
      // Passing `out` on while looping over its families is fine as long as checkHistogram adds to
      // the errors alone; adding or removing a family there would disturb this loop.
      checkHistogram(out, name, family);
    } else {
      for (const MetricSample& sample : family.samples) {
        // The format lets a gauge go below zero, but this check doesn't: a negative value is
        // reported for every type that is not a histogram.
        if (sample.name != name || sample.value < 0) {
          out.errors.push_back(name + ": sample " + sample.name);
        }
      }
    }
  }
}

// The entry point of the tests. Parsing comes first because the conventions need complete
// families; both steps add to the same list of errors.
Exposition readMetrics(const std::string& text) {
  Exposition exposition = parseExposition(text);
  checkConventions(exposition);
  return exposition;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// One sample's value, by name and labels; nothing when absent.
std::optional<double> valueOf(const Exposition& exposition, const std::string& name,
                              const std::map<std::string, std::string>& labels = {}) {
  // All families are searched because a histogram's sample, such as x_seconds_count, isn't a key
  // of the map. The labels must match in full, so the default {} finds just a series without
  // labels, and le is compared as text.
  for (const auto& [familyName, family] : exposition.families) {
    for (const MetricSample& sample : family.samples) {
      if (sample.name == name && sample.labels == labels) {
        return sample.value;
      }
    }
  }
  return std::nullopt;
}

// An address of this machine that is not loopback (for a peer that is not local); empty when none.
std::string nonLoopbackAddress() {
  ifaddrs* list = nullptr;
  std::string found;
  if (::getifaddrs(&list) != 0) {
    return found;
  }
  for (ifaddrs* at = list; at != nullptr && found.empty(); at = at->ifa_next) {
    // An interface may have no address at all, hence the test for null before the family is read.
    if (at->ifa_addr != nullptr && at->ifa_addr->sa_family == AF_INET) {
      const in_addr address = reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr;
      std::array<char, INET_ADDRSTRLEN> text{};
      if ((ntohl(address.s_addr) >> 24) != 127 && inet_ntop(AF_INET, &address, text.data(), text.size())) {
        found = text.data();
      }
    }
  }
  ::freeifaddrs(list);
  return found;
}

// A request without an answer fails the test but doesn't stop it: the caller gets a default reply
// and can read its status and body without a check.
ClientReply mustGet(const ClientTarget& target, const std::string& path, const HeaderLines& headers = {}) {
  const auto reply = sendRequest(target, {"GET", path, headers, ""});
  EXPECT_TRUE(reply) << path;
  return reply.value_or(ClientReply{});
}

// --- The format itself

// The reader is strict enough to catch what a careless change to the output would break.
TEST(MetricsFormat, TheReaderRefusesWhatBreaksTheFormat) {
  // Shared by the three histogram cases, so that each differs only in its samples.
  const std::string help = "# HELP frostlyn_scored_x_seconds t\n# TYPE frostlyn_scored_x_seconds histogram\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a counter without _total", "# HELP frostlyn_scored_x t\n# TYPE frostlyn_scored_x counter\n"
                                   "frostlyn_scored_x 1\n"},
      {"buckets not cumulative", help +
                                     "frostlyn_scored_x_seconds_bucket{le=\"1\"} 2\n"
                                     "frostlyn_scored_x_seconds_bucket{le=\"+Inf\"} 1\n"
                                     "frostlyn_scored_x_seconds_sum 0\nfrostlyn_scored_x_seconds_count 1\n"},
      {"no +Inf bucket", help + "frostlyn_scored_x_seconds_bucket{le=\"1\"} 1\n"
                                "frostlyn_scored_x_seconds_sum 0\nfrostlyn_scored_x_seconds_count 1\n"},
      {"_count not +Inf", help + "frostlyn_scored_x_seconds_bucket{le=\"+Inf\"} 1\n"
                                 "frostlyn_scored_x_seconds_sum 0\nfrostlyn_scored_x_seconds_count 2\n"},
      {"a sample before its TYPE", "frostlyn_scored_y_total 1\n# HELP frostlyn_scored_y_total t\n"
                                   "# TYPE frostlyn_scored_y_total counter\n"},
      {"an unescaped quote", "# HELP frostlyn_scored_y_total t\n# TYPE frostlyn_scored_y_total counter\n"
                             "frostlyn_scored_y_total{a=\"x\"y\"} 1\n"},
      {"a bad escape", "# HELP frostlyn_scored_y_total t\n# TYPE frostlyn_scored_y_total counter\n"
                       "frostlyn_scored_y_total{a=\"x\\t\"} 1\n"},
      {"a series twice", "# HELP frostlyn_scored_y_total t\n# TYPE frostlyn_scored_y_total counter\n"
                         "frostlyn_scored_y_total{a=\"1\"} 1\nfrostlyn_scored_y_total{a=\"1\"} 2\n"},
  };
  // Any error will do; which one is not checked. The texts are otherwise well formed, so the named
  // fault is what has to cause it. In "buckets not cumulative", for instance, _count agrees with
  // the +Inf bucket.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(readMetrics(c.text).errors.empty());
  }
}

// A label value with every character the format escapes reads back as it was.
TEST(MetricsFormat, LabelValuesAreEscapedSoTheyReadBack) {
  // The hardest value ends in a backslash and the letter n, which must not come back as a line
  // end. A raw line end would split the sample in two, as the reader works by lines.
  for (const std::string value :
       {"plain", "quote \" here", "back\\slash", "two\nlines", "\\\"\n\\n", "æøå"}) {
    SCOPED_TRACE(value);
    const std::string text = "# HELP frostlyn_scored_y_total t\n# TYPE frostlyn_scored_y_total counter\n"
                             "frostlyn_scored_y_total{route=\"" +
                             escapeLabelValue(value) + "\"} 1\n";
    const Exposition read = readMetrics(text);
    EXPECT_TRUE(read.errors.empty()) << joined(read.errors);
    // An absent series gives an empty optional, which is not equal to 1.0, so a label that reads
    // back changed fails here.
    EXPECT_EQ(valueOf(read, "frostlyn_scored_y_total", {{"route", value}}), 1.0);
  }
}

// --- Over the real listener

// After real traffic of every kind, the output follows the format and counts what happened.
TEST(Metrics, CountWhatTheServerDidInTheTextFormat) {
  InProcessServer server(BackEnd::Sqlite, 3);
  const auto empty = readMetrics(mustGet(server.target(), "/metrics").body);
  EXPECT_TRUE(empty.errors.empty()) << joined(empty.errors);
  // The gauge must be in the output before anything has set it; an absent one would not equal 0.0.
  EXPECT_EQ(valueOf(empty, "frostlyn_scored_verification_queue_replays"), 0.0);

  for (int i = 0; i < 5; ++i) { // three stored, then two over --rate
    server.post(gameForm(100 + i, "Kari"));
  }
  // Sent when the rate is already used up, yet expected to be refused for its key with 401: it
  // makes a sixth submission but not a third refusal by the rate limit.
  server.post(gameForm(1, "Ola", "WRONGKEY0001"));
  mustGet(server.target(), "/");
  mustGet(server.target(), "/api/top?limit=5");
  mustGet(server.target(), "/no/such/path");
  mustGet(server.target(), "/api/top?limit=999");

  const ClientReply reply = mustGet(server.target(), "/metrics");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), kMetricsContentType);
  const Exposition read = readMetrics(reply.body);
  ASSERT_TRUE(read.errors.empty()) << joined(read.errors) << reply.body;
  const auto requests = [&](const std::string& route, const std::string& status) {
    // A missing series counts as zero, so a failed comparison shows a number.
    return valueOf(read, "frostlyn_scored_requests_total", {{"route", route}, {"status", status}})
        .value_or(0);
  };
  EXPECT_EQ(requests("/highscores.php", "200"), 3);
  EXPECT_EQ(requests("/highscores.php", "429"), 2);
  EXPECT_EQ(requests("/highscores.php", "401"), 1);
  EXPECT_EQ(requests("/", "200"), 1);
  EXPECT_EQ(requests("/api/top", "200"), 1);
  EXPECT_EQ(requests("/api/top", "400"), 1);
  // The unknown path is not used as a label; it is counted under "other".
  EXPECT_EQ(requests("other", "404"), 1);
  EXPECT_EQ(requests("/metrics", "200"), 1); // the first read; this one is counted once answered
  EXPECT_EQ(valueOf(read, "frostlyn_scored_submission_seconds_count"), 6);
  EXPECT_GT(valueOf(read, "frostlyn_scored_submission_seconds_sum").value_or(0), 0);
  EXPECT_EQ(valueOf(read, "frostlyn_scored_rate_limit_refusals_total", {{"limit", "submissions"}}), 2);
  // Three of the six submissions were stored. The two refused with 429 and the one with 401 must
  // not reach the database.
  EXPECT_EQ(valueOf(read, "frostlyn_scored_database_seconds_count", {{"operation", "record_game"}}), 3);
  EXPECT_EQ(valueOf(read, "frostlyn_scored_database_seconds_count", {{"operation", "read_top"}}), 2);
  // Compared without value_or: the series has to be present at zero, not merely absent.
  EXPECT_EQ(valueOf(read, "frostlyn_scored_database_errors_total", {{"operation", "record_game"}}), 0);
  // The hook for the verification of replays shows what it is given.
  setVerificationQueue(server.service().metrics, 4);
  // 30 ms is 0.03 s, above the bound 0.025 and below 0.05. As buckets are cumulative, le="0.05"
  // must then show 1 while le="0.025" stays at 0.
  observeVerification(server.service().metrics, std::chrono::milliseconds(30));
  const Exposition later = readMetrics(mustGet(server.target(), "/metrics").body);
  EXPECT_TRUE(later.errors.empty()) << joined(later.errors);
  EXPECT_EQ(valueOf(later, "frostlyn_scored_verification_queue_replays"), 4);
  EXPECT_EQ(valueOf(later, "frostlyn_scored_verification_seconds_bucket", {{"le", "0.05"}}), 1);
  EXPECT_EQ(valueOf(later, "frostlyn_scored_verification_seconds_bucket", {{"le", "0.025"}}), 0);
}

// Counting from many threads at once loses nothing (and, under ThreadSanitizer, races nothing).
TEST(Metrics, CountersTakeManyThreadsAtOnce) {
  Metrics metrics;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&metrics] {
      for (int i = 0; i < 10'000; ++i) {
        // Eight threads of 10,000 turns make 80,000. All of them use the same route and status, so
        // they compete for one series, and the durations run from 0 to 9,999 microseconds.
        countRequest(metrics, "/", 200);
        observeSubmission(metrics, std::chrono::microseconds(i));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Rendered after every thread has been joined, so the totals must be exact. The reader also
  // compares the +Inf bucket with _count, which would show an observation lost in one of them.
  const Exposition read = readMetrics(renderMetrics(metrics));
  ASSERT_TRUE(read.errors.empty()) << joined(read.errors);
  EXPECT_EQ(valueOf(read, "frostlyn_scored_requests_total", {{"route", "/"}, {"status", "200"}}), 80'000);
  EXPECT_EQ(valueOf(read, "frostlyn_scored_submission_seconds_count"), 80'000);
}

// Who sees the operator's routes on the server's own listener: a client on this machine that no
// proxy speaks for. Everyone else finds nothing there, as for any unknown path.
TEST(OperatorRoutes, AnswerOnlyLocalClientsOnTheServersOwnListener) {
  InProcessServer server;
  InProcessServer proxied(BackEnd::Sqlite, 1000, true);
  // The same service on every address of the machine, for a client that is not on loopback.
  Listener everywhere;
  ListenerSettings settings;
  settings.host = "0.0.0.0";
  std::string error;
  ASSERT_TRUE(startListener(everywhere, settings, server.service(), error)) << error;
  // Used as the client's address too in the last case: the connection stays on this machine, but
  // its peer is not in 127/8 and so isn't local to the server.
  const std::string outside = nonLoopbackAddress();
  const struct {
    const char* name;
    ClientTarget target;
    HeaderLines headers;
    int status;
  } cases[] = {
      {"loopback", server.target(), {}, 200},
      {"loopback, another address of 127/8", {server.port(), {}, "127.0.0.1", 20, "127.3.2.1"}, {}, 200},
      {"through a proxy", server.target(), {{"X-Forwarded-For", "127.0.0.1"}}, 404},
      {"through a proxy, RFC 7239", server.target(), {{"Forwarded", "for=127.0.0.1"}}, 404},
      {"behind a proxy (--http), forwarded", proxied.target(), {{"X-Forwarded-For", "127.0.0.1"}}, 404},
      {"behind a proxy (--http), its own request", proxied.target(), {}, 200},
      {"another machine's address", {everywhere.port, {}, outside, 20, outside}, {}, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The address is empty when nonLoopbackAddress found none. The test then fails openly instead
    // of passing with that case left out.
    if (c.target.host.empty()) {
      ADD_FAILURE() << "this machine has no address outside loopback to test from";
      continue;
    }
    for (const char* path : {"/healthz", "/readyz", "/metrics"}) {
      SCOPED_TRACE(path);
      EXPECT_EQ(mustGet(c.target, path, c.headers).status, c.status);
    }
    EXPECT_EQ(mustGet(c.target, "/api/top", c.headers).status, 200); // the public routes are there for all
  }
  // A forwarding header that names no one still says a proxy passed the request on.
  for (const char* path : {"/healthz", "/readyz", "/metrics"}) {
    SCOPED_TRACE(path);
    // The head stops before the blank line so that both requests can add their own headers. They
    // differ in the empty X-Forwarded-For alone, which shows that its mere presence turns 200 into
    // 404.
    const std::string head = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    EXPECT_EQ(server.sendRaw(head + "X-Forwarded-For:\r\nConnection: close\r\n\r\n").status, 404);
    EXPECT_EQ(server.sendRaw(head + "Connection: close\r\n\r\n").status, 200);
  }
  // This listener works on the service that belongs to `server`, so it is stopped while `server`
  // still exists.
  stopListener(everywhere, std::chrono::seconds(1));
}

// The real program: /readyz follows the database, and --metrics-listen serves the operator's
// routes alone, to any client, while the main listener keeps them local.
TEST(OperatorRoutes, ASeparateAddressAndReadinessInTheRealProgram) {
  const TempDir dir;
  const auto log = dir.path() / "server.txt";
  // Port 0 lets the system pick free ports, so runs side by side don't collide. The main port
  // comes from startScored, the operator's from the line in the log.
  auto scored = startScored({"--http", "--listen", "127.0.0.1:0", "--db", (dir.path() / "s.db").string(),
                             "--metrics-listen", "127.0.0.1:0"},
                            log);
  ASSERT_TRUE(scored) << readFile(log);
  std::smatch found;
  const std::string text = readFile(log);
  ASSERT_TRUE(
      std::regex_search(text, found, std::regex("operator's routes on http://127\\.0\\.0\\.1:([0-9]+)")))
      << text;
  const ClientTarget operatorTarget = localTarget(std::stoi(found[1]));
  const ClientTarget main = localTarget(scored->port);
  // An address from a range set aside for documentation. The same header must make no difference
  // on the separate address and hide the routes on the main one.
  const HeaderLines forwarded{{"X-Forwarded-For", "198.51.100.1"}};

  EXPECT_EQ(mustGet(operatorTarget, "/metrics", forwarded).status, 200);
  EXPECT_EQ(mustGet(operatorTarget, "/healthz", forwarded).status, 200);
  EXPECT_EQ(mustGet(operatorTarget, "/readyz").status, 200);
  EXPECT_EQ(mustGet(operatorTarget, "/").status, 404);
  EXPECT_EQ(mustGet(operatorTarget, "/api/top").status, 404);
  // The separate address must not take games either, so a submission there finds no route.
  const auto post = httpPost(operatorTarget, kSubmitPath, gameForm(5, "Kari"), kFormContentType);
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 404);
  EXPECT_EQ(mustGet(main, "/metrics", forwarded).status, 404);
  EXPECT_EQ(mustGet(main, "/readyz").status, 200);

  // The database file taken away: not ready, on both addresses; the process still answers.
  std::filesystem::rename(dir.path() / "s.db", dir.path() / "aside.db");
  // A rename leaves a file that is already open usable, so the answer can't rest on an open handle
  // alone.
  EXPECT_EQ(mustGet(main, "/readyz").status, 503);
  EXPECT_EQ(mustGet(operatorTarget, "/readyz").status, 503);
  EXPECT_EQ(mustGet(main, "/healthz").status, 200);
  std::filesystem::rename(dir.path() / "aside.db", dir.path() / "s.db");
  // Ready again as soon as the file is back, without a restart.
  EXPECT_EQ(mustGet(main, "/readyz").status, 200);
  const Exposition read = readMetrics(mustGet(operatorTarget, "/metrics").body);
  EXPECT_TRUE(read.errors.empty()) << joined(read.errors);
  // One failure for each of the two 503 replies: both addresses count into the same metrics, and
  // the successful checks before and after add nothing.
  EXPECT_EQ(valueOf(read, "frostlyn_scored_database_errors_total", {{"operation", "ready"}}), 2);
  EXPECT_EQ(stopScored(*scored, SIGTERM), 0) << readFile(log);
}

} // namespace
