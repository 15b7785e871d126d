/*
 * Reads the command line into ServerOptions and holds the help text. parseOptions splits each
 * argument into a name and a value, setValue or setFlag checks and stores it, and checkTogether
 * then judges the options as a whole. The first problem ends the parsing with a reason in `error`,
 * and no half-filled options are returned. parseListen and isLoopbackHost work on the same host
 * form, an address without brackets; hostForUrl puts the brackets back.
 */
#include "server/options.hpp"

#include "server/periods.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// Whole text as an int in [lowest, highest].
std::optional<int> parseNumber(std::string_view text, int lowest, int highest) {
  // from_chars skips no spaces and takes no plus sign, and it reports a number too large for int
  // as an error. It stops at the first character that does not fit, so comparing `end` is what
  // refuses "12x".
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < lowest ||
      value > highest) {
    return std::nullopt;
  }
  return value;
}

// The options that take a whole number, and its range.
struct NumberOption {
  // One row describes a whole option: setValue checks the range and stores through the member
  // pointer, so a new numeric option needs a row here and its field, but no branch of its own.
  const char* name;
  int ServerOptions::*field;
  int lowest;
  int highest;
};
constexpr std::array<NumberOption, 15> kNumberOptions{{
    {"--rate", &ServerOptions::ratePerMinute, 1, 1'000'000},
    {"--key-rate", &ServerOptions::wrongKeysPerMinute, 1, 1'000'000},
    {"--idle-timeout", &ServerOptions::idleTimeoutSeconds, 1, 3600},
    {"--request-timeout", &ServerOptions::requestTimeoutSeconds, 1, 3600},
    {"--max-connections", &ServerOptions::maxConnections, 1, 1'000'000},
    {"--max-per-client", &ServerOptions::maxPerClient, 1, 1'000'000},
    {"--stop-timeout", &ServerOptions::stopTimeoutSeconds, 1, 3600},
    {"--verify-workers", &ServerOptions::verifyWorkers, 1, 1024},
    {"--verify-queue", &ServerOptions::verifyQueue, 0, 100'000},
    {"--max-upload", &ServerOptions::maxUploadKiB, 4, 4096},
    {"--max-upload-memory", &ServerOptions::maxUploadMemoryMiB, 4, 65536}, // 4 MiB: the largest upload
    {"--verify-frames", &ServerOptions::maxVerifyFrames, 1, 6'000'000},
    {"--session-lifetime", &ServerOptions::sessionSeconds, 10, 7 * 24 * 3600},
    {"--sessions-per-client", &ServerOptions::sessionsPerClient, 1, 1'000'000},
    {"--slow-tolerance", &ServerOptions::slowToleranceSeconds, 0, 3600},
}};

// Null when the name is no numeric option. The pointer leads into the constant table, so it stays
// valid.
const NumberOption* findNumberOption(const std::string& name) {
  const auto found = std::find_if(kNumberOptions.begin(), kNumberOptions.end(),
                                  [&](const NumberOption& option) { return name == option.name; });
  return found == kNumberOptions.end() ? nullptr : &*found;
}

// Stores the value of one option taking a value; false and a reason when it is not usable.
bool setValue(ServerOptions& options, const std::string& name, const std::string& value, std::string& error) {
  // Catches both "--db=" and an empty argument after "--db", before any option sees the value.
  if (value.empty()) {
    error = name + " wants a value";
    return false;
  }
  if (name == "--listen") {
    // parseListen writes host and port only when the whole text is good, so a refused value leaves
    // the defaults in place.
    if (!parseListen(value, options.host, options.port)) {
      error = "--listen wants HOST:PORT, for example 127.0.0.1:8443 or [::1]:8443";
      return false;
    }
  } else if (name == "--metrics-listen") {
    if (!parseListen(value, options.metricsHost, options.metricsPort)) {
      error = "--metrics-listen wants HOST:PORT, for example 127.0.0.1:9464";
      return false;
    }
  } else if (const NumberOption* number = findNumberOption(name)) {
    // The bounds are part of the range: --verify-queue takes 0, while --rate refuses it.
    const std::optional<int> parsed = parseNumber(value, number->lowest, number->highest);
    if (!parsed) {
      error = name + " wants a whole number from " + std::to_string(number->lowest) + " to " +
              std::to_string(number->highest);
      return false;
    }
    // The arrow binds before the member pointer, so this assigns to the field that the row names.
    options.*number->field = *parsed;
  } else if (name == "--accept") {
    // Compared exactly, so "Verified" is refused.
    if (value != "unverified" && value != "verified" && value != "session") {
      error = "--accept wants unverified, verified or session";
      return false;
    }
    options.accept = value;
  } else if (name == "--time-zone") {
    // Checked here so that an unknown zone stops the start with a reason.
    if (!isZoneName(value)) {
      error =
          "--time-zone wants a zone this machine knows, as /usr/share/zoneinfo names it (Europe/Oslo, UTC)";
      return false;
    }
    options.timeZone = value;
  } else if (name == "--db") {
    options.database = value;
  } else if (name == "--cert") {
    options.certificate = value;
  } else if (name == "--key") {
    options.privateKey = value;
  } else {
    // Whatever is left is --api-key-file. A name added to kValueOptions needs a branch above, or
    // its value would be stored as the key file's path.
    options.apiKeyFile = value;
  }
  return true;
}

// The options whose value is text; those with a number are in kNumberOptions.
constexpr std::array<const char*, 8> kValueOptions{
    "--listen", "--db", "--cert", "--key", "--api-key-file", "--metrics-listen", "--accept", "--time-zone"};

// Tells parseOptions whether an argument is followed by a value, so an option missing from both
// tables is treated as a flag and then refused as unknown.
bool takesValue(const std::string& name) {
  return std::find(kValueOptions.begin(), kValueOptions.end(), name) != kValueOptions.end() ||
         findNumberOption(name) != nullptr;
}

// False for a name that is no flag; parseOptions then makes the error message.
bool setFlag(ServerOptions& options, const std::string& name) {
  if (name == "--http") {
    options.plainHttp = true;
  } else if (name == "--help" || name == "-h") {
    options.help = true;
  } else if (name == "--version") {
    options.version = true;
  } else {
    return false;
  }
  return true;
}

// What the options say together: TLS needs its files; plain HTTP only where no one else can listen in.
bool checkTogether(const ServerOptions& options, std::string& error) {
  // Help and version start no server, so they must work without a certificate. A bad option beside
  // them is still refused, as that happens earlier, during the parsing.
  if (options.help || options.version) {
    return true;
  }
  // The host may come before or after --http on the command line, which is why this waits until
  // all options are read.
  if (options.plainHttp && !isLoopbackHost(options.host)) {
    error = "--http serves without TLS, so only on a loopback address (127.0.0.1, ::1, localhost)";
    return false;
  }
  // Only checks that both paths were given; the files are not opened here.
  if (!options.plainHttp && (options.certificate.empty() || options.privateKey.empty())) {
    error = "--cert and --key are needed (or --http behind a TLS proxy on this machine)";
    return false;
  }
  return true;
}

} // namespace

// An option given twice keeps its last value, since each one simply overwrites the field.
std::optional<ServerOptions> parseOptions(const std::vector<std::string>& args, std::string& error) {
  ServerOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Only the first equals sign splits, so a value may hold more of them: "--db=host=HOST
    // dbname=DBNAME" gives the value "host=HOST dbname=DBNAME". Without one, substr takes the
    // whole argument as the name.
    const std::size_t equals = args[i].find('=');
    const std::string name = args[i].substr(0, equals);
    if (takesValue(name)) {
      const bool inline_ = equals != std::string::npos;
      if (!inline_ && i + 1 >= args.size()) {
        error = name + " wants a value";
        return std::nullopt;
      }
      // The increment skips the value, so that the loop does not read it as an option. The next
      // argument is taken as it stands, even when it begins with dashes.
      const std::string value = inline_ ? args[i].substr(equals + 1) : args[++i];
      if (!setValue(options, name, value, error)) {
        return std::nullopt;
      }
    } else if (equals != std::string::npos || !setFlag(options, name)) {
      // A flag with a value, as "--http=1", ends here too.
      error = "unknown option " + args[i];
      return std::nullopt;
    }
  }
  return checkTogether(options, error) ? std::optional(options) : std::nullopt;
}

// Judges the text alone and looks up no name, so any host name but "localhost" counts as not
// loopback.
bool isLoopbackHost(std::string_view host) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(host);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return text == "localhost";
}

// Splits HOST:PORT and removes the brackets of an IPv6 address: "[::1]:8443" gives "::1" and 8443.
// Host and port are left untouched on failure.
bool parseListen(std::string_view text, std::string& host, int& port) {
  // The last colon, because an IPv6 address has colons of its own. An empty host, as in ":8443",
  // is refused rather than read as every address.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return false;
  }
  std::string_view hostPart = text.substr(0, colon);
  if (hostPart.starts_with('[')) {
    // Fewer than three characters means "[]", with nothing between the brackets.
    if (!hostPart.ends_with(']') || hostPart.size() < 3) {
      return false;
    }
    hostPart = hostPart.substr(1, hostPart.size() - 2);
  } else if (hostPart.find(':') != std::string_view::npos) {
    // Otherwise "::1:8443" would be ambiguous: the last group could be a port or part of the
    // address.
    return false; // an IPv6 address needs its brackets
  }
  // Port 0 is allowed and asks for any free port; an empty port, as in "localhost:", fails in
  // parseNumber.
  const std::optional<int> number = parseNumber(text.substr(colon + 1), 0, 65535);
  if (!number) {
    return false;
  }
  host = hostPart;
  port = *number;
  return true;
}

// A colon can only mean an IPv6 address here, since parseListen refuses it in other unbracketed
// hosts: "::1" becomes "[::1]", and "localhost" stays as it is.
std::string hostForUrl(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Written by hand, not built from the option tables, so a new option must be added here and in
// helpText. It is also printed after the reason when the command line is refused.
std::string usageLine() {
  return "usage: frostlyn-scored [--listen HOST:PORT] [--db PATH|URI] (--cert PEM --key PEM | --http)"
         " [--api-key-file PATH] [--rate N] [--key-rate N] [--idle-timeout S] [--request-timeout S]"
         " [--max-connections N] [--max-per-client N] [--stop-timeout S] [--metrics-listen HOST:PORT]"
         " [--accept LEVEL]"
         " [--verify-workers N] [--verify-queue N] [--max-upload KIB]"
         " [--max-upload-memory MIB] [--verify-frames N]"
         " [--session-lifetime S] [--sessions-per-client N] [--slow-tolerance S] [--time-zone ZONE]"
         " [--help] [--version]";
}

// The defaults quoted in this text are plain words, not read from ServerOptions, so a changed
// default must be changed here too.
std::string helpText() {
  return usageLine() + R"(

The score server of Frostlyn: takes the game's scores at POST /highscores.php,
shows the best players at /?period=P&offset=O and as JSON at
/api/top?period=P&offset=O&limit=N (P is day, week, month or all), and each
player's own page at /spiller/NAME and /api/player/NAME. For the operator,
/healthz (the process answers), /readyz (the database answers; 503 when not)
and /metrics (Prometheus text format) answer a loopback client that no proxy
speaks for (no X-Forwarded-For or Forwarded header); anyone else gets 404.

  --listen HOST:PORT    address to listen on (default 127.0.0.1:8443; port 0: any free port)
  --db PATH|URI         SQLite database file, created when missing (default frostlyn-scores.db),
                        or a PostgreSQL database that several servers can share, by a URI
                        (postgresql://USER@HOST:PORT/DBNAME) or libpq's keyword form
                        ('host=HOST dbname=DBNAME'); its password, if any, comes from
                        ~/.pgpass or PGPASSFILE, never from --db
  --cert PEM            TLS certificate chain
  --key PEM             TLS private key
  --http                plain HTTP for running behind a TLS proxy; loopback addresses only
  --api-key-file PATH   file holding the API key submissions must carry
                        (without it, the game's built-in key)
  --rate N              accepted submissions per client address and minute (default 30)
  --key-rate N          submissions with a wrong API key per client address and minute
                        (default 10); past it every submission of that client gets 429
  --idle-timeout S      a connection silent for S seconds is closed (default 10)
  --request-timeout S   a connection whose whole request has not come S seconds after it
                        opened is closed (default 10)
  --max-connections N   connections open at once, in all (default 1024)
  --max-per-client N    connections open at once from one client address (default 32;
                        not applied with --http, where the proxy is every client)
  --stop-timeout S      SIGTERM or SIGINT ends the process within S seconds (default 5)
  --metrics-listen HOST:PORT
                        also serve /healthz, /readyz and /metrics, and nothing else, in plain
                        HTTP on this address to every client that reaches it (default: none;
                        on --listen they answer loopback clients only)
  --accept LEVEL        what the table ranks: unverified (today's form too), verified (a replay
                        played through here; the default) or session (verified, with a session)
  --verify-workers N    threads that play uploaded replays through (default: one per core)
  --verify-queue N      uploads that may wait for them, past that 503 (default: twice the workers)
  --max-upload KIB      largest form body, replay included, in KiB (default 1024: about 1 h 45
                        min of play)
  --max-upload-memory MIB  upload bodies held at once by all connections together, in MiB
                        (default 64); an upload that would pass it gets 503 before its body is read
  --verify-frames N     a replay's CPU limit, in frames played (default 1500000)
  --session-lifetime S  seconds a session lives (default 14400)
  --sessions-per-client N  open sessions per client address, past that 429 (default 16)
  --slow-tolerance S    seconds an upload may come later than its game time after its session,
                        beside 5% of that game time (default 30)
  --time-zone ZONE      the zone whose midnights begin the day, week (Monday) and month tables,
                        as /usr/share/zoneinfo names it, e.g. Europe/Oslo (default UTC)
  --help                this text
  --version             the version

An IPv6 client counts by its /64 in every per-address limit.
SIGTERM or SIGINT stops taking connections, lets the requests in flight finish
for a second less than --stop-timeout, then closes what is left and exits.

frostlyn-scored backup FILE [--db PATH] writes a consistent copy of the SQLite
database to FILE while a server runs on it (see README for restoring it).

frostlyn-scored itself reads no environment variables; with a PostgreSQL
database, libpq reads its usual ones (PGPASSFILE, PGPASSWORD, PGSSLROOTCERT ...).
)";
}
