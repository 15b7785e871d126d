#pragma once

// One HTTP request and its reply as plain records, apart from the library that reads
// and writes them on the wire: the listener fills a request, the routes answer it, and
// the tests and the fuzzer drive the same routes with records of their own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;        // as on the request line: the path, percent-encoded, and the query
  HeaderLines headers;       // every header line, in the order it came
  std::size_t headBytes = 0; // the head's size on the wire; 0 to count it from the fields
  std::string body;          // whole, already de-chunked
  std::string peer;          // the address the connection came from
};

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;
  HeaderLines headers; // besides Content-Type
};

// The first line of a header, by name in any case; nothing when there is none.
std::optional<std::string> headerValue(const HeaderLines& headers, std::string_view name);

// Every line of a header, in order.
std::vector<std::string> headerValues(const HeaderLines& headers, std::string_view name);

// The head's size: the given one, else the request line and header lines as a client writes them.
std::size_t headSize(const HttpRequest& request);

// %XX escapes decoded (a broken one is kept as it is); '+' is a blank where `plusIsBlank`.
std::string percentDecode(std::string_view text, bool plusIsBlank);

// The path of a target, percent-decoded; and its query, after the first '?'.
std::string targetPath(std::string_view target);
std::string targetQuery(std::string_view target);

// Every value of one field of a query (name=value&...), decoded.
std::vector<std::string> queryValues(std::string_view query, std::string_view name);
