#pragma once

#include "app/config.hpp"
#include "scores/protocol.hpp"
#include "scores/score_types.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

// The reply is kept up to this many bytes and judged on them; as many bytes of headers end it.
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;

// Where and how a score is sent. The environment can override the first four.
struct ServerSettings {
  std::string host = kScoreHost;       // FROSTLYN_SCORE_HOST
  unsigned port = kScorePort;          // FROSTLYN_SCORE_PORT; 0 when set but unusable
  std::string apiKey = kDefaultApiKey; // FROSTLYN_API_KEY; never printed
  std::string caBundle;                // FROSTLYN_CA_BUNDLE: a CA file trusted besides the system's
  long connectTimeout = 10;            // seconds for the TCP connection and TLS handshake
  long stallTime = 15;                 // seconds below 1 byte/s that end the exchange
  long totalTimeout = 30;              // seconds for the whole exchange
  // The player wants no network (FROSTLYN_OFFLINE=1, or the settings file): nothing is asked or
  // sent, not even the named score.
  bool offline = false;
};

// A server reply: its HTTP status (0 when none came) and the body as far as it was kept.
struct ServerReply {
  long status = 0;
  std::string body;
};

// The longest text read out of a reply (a refusal's reason).
inline constexpr std::size_t kMaxReplyTextBytes = 512;

// --- Set-up

// The settings as the environment gives them, built-in values for the rest.
ServerSettings readServerSettings(const EnvLookup& lookup = std::getenv);

// The same over given settings (a settings file's): the environment wins where it names a value.
ServerSettings readServerSettings(const EnvLookup& lookup, ServerSettings base);

// 1 to 65535 written in plain digits; anything else is unusable (0).
unsigned parsePort(std::string_view text);

// Reads the settings; on the main thread, before any worker. The HTTPS client is prepared later,
// on first need.
void initNetwork();
// The same with given settings (tests); never while a worker runs.
void initNetwork(const ServerSettings& settings);

// Prepares the HTTPS client (libcurl's global set-up and with it the TLS library) once; a
// submission calls it before its worker starts, and any exchange calls it before it begins.
void prepareHttps();

// Whether prepareHttps has run in this process.
bool httpsWasPrepared();
// Whether initNetwork has run in this program: before it, nothing is asked for or uploaded.
bool networkInitialised();

// The settings the last initNetwork stored.
const ServerSettings& networkSettings();

// --- The exchange

// Posts one score to the server initNetwork chose and reads its verdict. Blocks; never throws.
SubmitOutcome submitScore(std::int32_t score, const std::string& name);
// The same against a given server, with the receipt of the game's uploaded replay when it has one.
SubmitOutcome submitScore(const ServerSettings& server, std::int32_t score, const std::string& name,
                          const std::string& receipt = {});

// Whether anything may go to `server`: the player did not choose no network, and its host and
// port are usable.
bool serverUsable(const ServerSettings& server);

// A form posted to `path` on the server, over the same verified TLS. Blocks; never throws.
ServerReply postForm(const ServerSettings& server, const std::string& path, const std::string& body);
// A GET of `path` (with its query), the reply kept up to `maxBytes`. Blocks; never throws.
ServerReply fetchPath(const ServerSettings& server, const std::string& path, std::size_t maxBytes);

// --- Request and reply text

// The form body: api_key, spill, score and navn, in that order, then kvittering when there is one.
std::string buildSubmitBody(const std::string& apiKey, std::int32_t score, const std::string& name,
                            const std::string& receipt = {});

// Percent-encodes every byte but ASCII letters, digits and - . _ ~
std::string urlEncode(const std::string& text);

// Searches the reply for the success marker, plass and totalt, and a refusal's grunn.
SubmitOutcome judgeReply(const std::string& reply);

// The integer after "key": in the reply, 0 when absent or unreadable.
std::int32_t readReplyInt(const std::string& reply, const std::string& key);

// The JSON string after "key": in the reply, empty when absent, not a string or too long.
std::string readReplyString(const std::string& reply, const std::string& key);
