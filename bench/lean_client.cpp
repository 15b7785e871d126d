/*
 * Writes HTTP/1.1 requests by hand, sends them over TLS on blocking sockets and cuts the reply out
 * of the stream by its Content-Length. The path is connect, handshake, write, read. leanSubmit and
 * leanPost use a connection dropped at the end of the call, while leanPostKept and leanGetKept go
 * through exchangeKept, which can leave it in the caller's KeptConnection for the next request. A
 * client comes from makeLeanClient first; while its context is null, no connection is opened.
 */
#include "lean_client.hpp"

#include "scores/protocol.hpp"
#include "scores/submit.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <utility>

namespace {

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// A connected TCP socket, closed when this ends.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

bool connectTcp(Socket& socket, const std::string& host, int port) {
  socket.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const int one = 1;
  const timeval timeout{10, 0};
  // libcurl sets TCP_NODELAY too; the time-outs only keep a stuck run bounded.
  ::setsockopt(socket.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return socket.fd >= 0 && ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1 &&
         ::connect(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// The request as the game's client writes it: its own headers, Accept and Expect removed.
std::string formRequest(const LeanClient& client, const std::string& path, const std::string& body) {
  return std::string("POST ") + path + " HTTP/1.1\r\nHost: " + client.host + ":" +
         std::to_string(client.port) + "\r\nUser-Agent: " + kUserAgent +
         "\r\nContent-Type: " + kFormContentType + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string gameRequest(const LeanClient& client, std::int32_t score, const std::string& name) {
  return formRequest(client, kSubmitPath, buildSubmitBody(kDefaultApiKey, score, name));
}

// One reply read by its Content-Length, leaving the connection ready for the next request;
// false when the server closed it first or the reply is unreadable.
bool readOneReply(SSL* ssl, std::string& head, std::string& body) {
  std::string reply;
  std::array<char, 4096> buffer{};
  std::size_t headEnd = std::string::npos;
  std::size_t length = 0;
  // The limit counts head and body together. headEnd stays npos until the empty line has come, so
  // the head is parsed once; the search covers all bytes so far and finds an end mark split
  // between two reads.
  while (reply.size() < kMaxReplyBytes) {
    if (headEnd == std::string::npos && (headEnd = reply.find("\r\n\r\n")) != std::string::npos) {
      head = reply.substr(0, headEnd);
      const std::size_t at = head.find("Content-Length: ");
      if (at == std::string::npos) {
        return false;
      }
      length = static_cast<std::size_t>(std::atol(head.c_str() + at + 16));
    }
    // With a head of 100 bytes and a length of 34, the reply is whole at 100 + 4 + 34 = 138 bytes.
    // This is tested before reading because, on a connection left open, one more SSL_read would
    // wait for bytes that do not come.
    if (headEnd != std::string::npos && reply.size() >= headEnd + 4 + length) {
      body = reply.substr(headEnd + 4, length);
      return true;
    }
    const int got = SSL_read(ssl, buffer.data(), buffer.size());
    if (got <= 0) {
      return false;
    }
    reply.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return false;
}

// A handshake verifying the certificate chain and the address it was issued for.
std::unique_ptr<SSL, SslFree> handshake(const LeanClient& client, int fd) {
  // The expected address is set before SSL_connect because the certificate is checked during the
  // handshake. On failure the caller still owns `fd`.
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(client.context.get()));
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 ||
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), client.host.c_str()) != 1 ||
      SSL_connect(ssl.get()) != 1) {
    return nullptr;
  }
  return ssl;
}

} // namespace

LeanClient makeLeanClient(const std::string& caFile, const std::string& host, int port) {
  LeanClient client{std::unique_ptr<SSL_CTX, SslContextFree>(SSL_CTX_new(TLS_client_method())), host, port};
  SSL_CTX* context = client.context.get();
  // An ALPN name carries its length in front, here 8. The literal's final NUL is no part of the
  // list, so 9 of the array's 10 bytes are passed.
  static constexpr unsigned char kAlpn[] = "\x08http/1.1"; // what libcurl offers for HTTP/1.1
  // SSL_CTX_set_alpn_protos returns 0 on success, unlike the call before it.
  if (context == nullptr || SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1 ||
      SSL_CTX_set_alpn_protos(context, kAlpn, sizeof kAlpn - 1) != 0) {
    client.context.reset();
    return client;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  // No session is kept, so every connection makes a full handshake as the game's do.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  return client;
}

SubmitOutcome leanSubmit(const LeanClient& client, std::int32_t score, const std::string& name) {
  Socket socket;
  if (!client.context || !connectTcp(socket, client.host, client.port)) {
    return {};
  }
  const std::unique_ptr<SSL, SslFree> ssl = handshake(client, socket.fd);
  const std::string request = gameRequest(client, score, name);
  if (!ssl || SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) <= 0) {
    return {};
  }
  // The server keeps the connection for a next request that never comes.
  std::string head, body;
  // The body is filled only when a whole reply was read, so after a failure judgeReply gets an
  // empty string.
  readOneReply(ssl.get(), head, body);
  SSL_shutdown(ssl.get());
  return judgeReply(body);
}

std::string leanPost(const LeanClient& client, const std::string& path, const std::string& body) {
  Socket socket;
  if (!client.context || !connectTcp(socket, client.host, client.port)) {
    return {};
  }
  const std::unique_ptr<SSL, SslFree> ssl = handshake(client, socket.fd);
  const std::string request = formRequest(client, path, body);
  if (!ssl || SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) <= 0) {
    return {};
  }
  std::string head, reply;
  readOneReply(ssl.get(), head, reply);
  SSL_shutdown(ssl.get());
  return reply;
}

// The TLS close notice goes out while the socket is still open. Both fields are reset, so a second
// call does nothing; the handshake count stays.
void closeKept(KeptConnection& connection) {
  if (connection.ssl != nullptr) {
    SSL_shutdown(connection.ssl);
    SSL_free(connection.ssl);
    connection.ssl = nullptr;
  }
  if (connection.socket >= 0) {
    ::close(connection.socket);
    connection.socket = -1;
  }
}

namespace {

bool openKept(const LeanClient& client, KeptConnection& connection) {
  Socket socket;
  if (!client.context || !connectTcp(socket, client.host, client.port)) {
    return false;
  }
  std::unique_ptr<SSL, SslFree> ssl = handshake(client, socket.fd);
  if (!ssl) {
    return false;
  }
  // Ownership moves only after the handshake, so a failure above leaves `connection` as it was.
  // The -1 left behind stops the local Socket from closing the descriptor; from here on closeKept
  // releases both.
  connection.socket = std::exchange(socket.fd, -1);
  connection.ssl = ssl.release();
  ++connection.handshakes;
  return true;
}

// One request on the kept connection; false when the exchange failed. A kept connection the
// server has closed since is opened again once, as libcurl does.
bool exchangeKept(const LeanClient& client, KeptConnection& connection, const std::string& request,
                  std::string& head, std::string& reply) {
  // A kept connection that has gone stale fails in the first pass and is closed, and the second
  // pass opens a new one. A connection opened in the same pass gets no second try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool fresh = connection.ssl == nullptr;
    if (fresh && !openKept(client, connection)) {
      return false;
    }
    if (SSL_write(connection.ssl, request.data(), static_cast<int>(request.size())) > 0 &&
        readOneReply(connection.ssl, head, reply)) {
      if (head.find("Connection: close") != std::string::npos) {
        closeKept(connection);
      }
      return true;
    }
    closeKept(connection);
    if (fresh) {
      return false;
    }
  }
  return false;
}

} // namespace

std::string leanPostKept(const LeanClient& client, KeptConnection& connection, const std::string& path,
                         const std::string& body) {
  std::string head, reply;
  return exchangeKept(client, connection, formRequest(client, path, body), head, reply) ? reply
                                                                                        : std::string();
}

int leanGetKept(const LeanClient& client, KeptConnection& connection, const std::string& path) {
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: " + client.host + ":" + std::to_string(client.port) + "\r\n\r\n";
  std::string head, reply;
  // In "HTTP/1.1 200 OK" the status starts at index 9 and takes three digits, hence the 12
  // characters needed.
  return exchangeKept(client, connection, request, head, reply) && head.starts_with("HTTP/1.1 ") &&
                 head.size() >= 12
             ? std::atoi(head.substr(9, 3).c_str())
             : 0;
}
