#pragma once

// A plain HTTP or HTTPS client for the server's tests (libcurl): one request on a fresh
// connection, its status, header lines and body.

#include "server/http_message.hpp"

#include <filesystem>
#include <optional>
#include <string>

// Where requests go.
struct ClientTarget {
  int port = 0;
  std::filesystem::path caFile; // set: HTTPS, verifying the server's certificate against it
  std::string host = "127.0.0.1";
  long timeoutSeconds = 20; // the whole exchange, so that a test never hangs
  std::string source;       // the address to connect from (one of 127.0.0.0/8); empty: any
};

// Plain HTTP to 127.0.0.1:port.
inline ClientTarget localTarget(int port) { return {port, {}, "127.0.0.1", 20, ""}; }

struct ClientRequest {
  std::string method = "GET";
  std::string target = "/";
  HeaderLines headers; // sent as they are; a value-less "Name:" keeps libcurl from adding its own
  std::string body;    // sent with its length when the method is not GET or HEAD
};

struct ClientReply {
  int status = 0;
  HeaderLines headers;
  std::string body;
  std::optional<std::string> header(const std::string& name) const { return headerValue(headers, name); }
};

// Nothing when no reply came (refused, reset, timed out).
std::optional<ClientReply> sendRequest(const ClientTarget& target, const ClientRequest& request);

std::optional<ClientReply> httpGet(const ClientTarget& target, const std::string& path);
std::optional<ClientReply> httpPost(const ClientTarget& target, const std::string& path,
                                    const std::string& body, const std::string& contentType,
                                    const HeaderLines& headers = {});
