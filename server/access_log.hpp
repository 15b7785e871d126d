#pragma once

// One line per request on the standard error stream: time, client address,
// method, path, status and milliseconds. Never a query, a header or a body,
// so no key can reach the log.

#include <chrono>
#include <string>
#include <string_view>

struct AccessEntry {
  std::chrono::system_clock::time_point time;
  std::string address;
  std::string method;
  std::string path;
  int status = 0;
  double milliseconds = -1; // below 0 when the request never reached the handlers
};

// "2025-01-31T12:00:00.123Z 127.0.0.1 POST /highscores.php 200 3.1ms", without a line end.
std::string formatAccessLine(const AccessEntry& entry);

// Writes the line and a line end to stderr in one call, so lines of threads never mix.
void writeLogLine(std::string_view line);

// Printable ASCII as it is, every other byte as \xHH: a path cannot forge a log line.
std::string printable(std::string_view text);

// Text for inside a line of the server's own messages: control bytes become '?', so that it can
// neither end the line nor forge another; everything else is kept.
std::string withinLine(std::string_view text);
