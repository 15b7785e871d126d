#pragma once

// Connections a hostile client holds open: TCP from a chosen loopback address, TLS
// on top where wanted, bytes sent when the test says, and whether the server has
// closed them.

#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct RawConnection {
  int socket = -1;
  SSL* tls = nullptr; // after a handshake
};

using TlsContext = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

// A client context that checks nothing: the hostile clients care only about bytes.
TlsContext makeClientContext();

// A blocking TCP connection from `source` (any address of 127.0.0.0/8) to 127.0.0.1:port;
// the socket is -1 when it failed.
RawConnection connectFrom(const std::string& source, int port);

// Completes a TLS handshake on the connection; false when it failed.
bool startTls(RawConnection& connection, SSL_CTX* context);

// Sends all of `bytes` (through TLS when started); false once the server has gone.
bool sendBytes(RawConnection& connection, std::string_view bytes);

// Whether the server has closed the connection (its end of the stream or a reset has come);
// never waits. Only for connections the server has sent nothing on.
bool closedByServer(const RawConnection& connection);

// Reads until the server closes; what came, decrypted.
std::string readToEnd(RawConnection& connection);

void closeConnection(RawConnection& connection);

// The source address of the n-th of many clients: 127.1.x.y, one per n.
std::string loopbackSource(int n);
