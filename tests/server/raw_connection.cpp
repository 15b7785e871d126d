/*
 * Holds plain or TLS client connections with blocking sockets, so that a test decides when bytes
 * go out and when the connection ends. A connection is opened first, may then get TLS, and from
 * there on sending and reading choose between SSL and the bare socket by whether tls is set.
 * Closing resets both fields, so it may be repeated.
 */
#include "raw_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The address must be dotted IPv4 text. Port 0, as used for a source, lets the kernel choose one.
sockaddr_in loopback(const std::string& address, int port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  return at;
}

} // namespace

TlsContext makeClientContext() {
  TlsContext context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  return context;
}

RawConnection connectFrom(const std::string& source, int port) {
  RawConnection connection{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), nullptr};
  const sockaddr_in from = loopback(source, 0);
  const sockaddr_in to = loopback("127.0.0.1", port);
  const timeval timeout{20, 0}; // no step of a test waits forever
  ::setsockopt(connection.socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(connection.socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // Binding before connecting is what fixes the source address the server sees.
  if (::bind(connection.socket, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(connection.socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(connection.socket);
    connection.socket = -1;
  }
  return connection;
}

bool startTls(RawConnection& connection, SSL_CTX* context) {
  // The SSL object is kept even when the handshake fails, so closeConnection frees it either way.
  connection.tls = SSL_new(context);
  SSL_set_fd(connection.tls, connection.socket);
  return SSL_connect(connection.tls) == 1;
}

bool sendBytes(RawConnection& connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent =
        connection.tls != nullptr
            ? SSL_write(connection.tls, bytes.data(), static_cast<int>(bytes.size()))
            : static_cast<int>(::send(connection.socket, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    if (sent <= 0) {
      return false;
    }
    // A send may take just part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool closedByServer(const RawConnection& connection) {
  pollfd watched{connection.socket, POLLIN | POLLRDHUP, 0};
  // End of stream shows up as readable too, which is why POLLIN counts.
  return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::string readToEnd(RawConnection& connection) {
  std::string text;
  char buffer[16384];
  for (;;) {
    const int got = connection.tls != nullptr
                        ? SSL_read(connection.tls, buffer, sizeof buffer)
                        : static_cast<int>(::recv(connection.socket, buffer, sizeof buffer, 0));
    // End of stream, an error and the 20 s receive timeout all end the reading here, and what came
    // before is returned.
    if (got <= 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

void closeConnection(RawConnection& connection) {
  if (connection.tls != nullptr) {
    // SSL_set_fd does not hand over the socket, so freeing the SSL object leaves the socket to be
    // closed below.
    SSL_free(connection.tls);
    connection.tls = nullptr;
  }
  if (connection.socket >= 0) {
    ::close(connection.socket);
    connection.socket = -1;
  }
}

std::string loopbackSource(int n) {
  return "127.1." + std::to_string((n / 250) % 250) + "." + std::to_string(n % 250 + 1);
}
