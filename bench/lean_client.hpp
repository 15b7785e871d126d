#pragma once

// The benchmark's load generator: the game's request, byte for byte as its libcurl
// client sends it, on a fresh TCP connection with a full TLS handshake each time
// (no session is ever resumed, as in the game), but with the client's TLS context
// and its CA store built once per client thread instead of once per submission.
// What goes over the wire is the same; the client's CPU cost is much smaller.

#include "scores/score_types.hpp"

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>

struct SslContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

struct LeanClient {
  std::unique_ptr<SSL_CTX, SslContextFree> context; // verifies the server against the CA file
  std::string host;                                 // an IPv4 address
  int port = 0;
};

// The context for one client thread; no context when the CA file cannot be read.
LeanClient makeLeanClient(const std::string& caFile, const std::string& host, int port);

// One submission, judged as the game judges a reply; a failed exchange is not ok.
SubmitOutcome leanSubmit(const LeanClient& client, std::int32_t score, const std::string& name);

// One form post of `body` to `path` as the game's client sends it; the reply's body, empty when the
// exchange failed.
std::string leanPost(const LeanClient& client, const std::string& path, const std::string& body);

// A connection kept for the next request, as libcurl keeps the game's while the server allows.
struct KeptConnection {
  int socket = -1;
  SSL* ssl = nullptr;
  int handshakes = 0; // made on it so far, a new one each time the server closed it
};
void closeKept(KeptConnection& connection);

// A form post on the kept connection, opened (with a full handshake) when it is not; the
// reply's body, empty when the exchange failed.
std::string leanPostKept(const LeanClient& client, KeptConnection& connection, const std::string& path,
                         const std::string& body);
// A GET of `path` on the kept connection, as a browser reads a page; the reply's status, 0 when
// the exchange failed.
int leanGetKept(const LeanClient& client, KeptConnection& connection, const std::string& path);
