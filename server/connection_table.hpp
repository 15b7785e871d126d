#pragma once

// The open connections: how many each client holds, and the deadline by which each must
// have sent its whole request. A watchdog thread closes a connection whose request is
// late, so that a client trickling its request a byte at a time holds its slot no longer
// than that, whatever the idle time-out.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

using ConnectionClock = std::chrono::steady_clock;

struct OpenConnection {
  int socket = -1;
  std::string peer;                     // the address it came from
  std::string key;                      // what the per-client limit counts it by
  ConnectionClock::time_point deadline; // for its whole request, head and body
  bool requestIn = false;               // the request arrived: the deadline no longer applies
  bool betweenRequests = false;         // kept alive after a reply, no next request line yet
  bool cut = false;                     // closed by the watchdog
};

using ConnectionHandle = std::list<OpenConnection>::iterator;

struct ConnectionTable {
  int perClient = 32; // connections one client may hold; 0: no limit
  ConnectionClock::duration requestTime = std::chrono::seconds(10);
  std::function<void(const OpenConnection&)> onCut; // told of each connection the watchdog closes
  std::mutex mutex;
  std::condition_variable changed;
  std::list<OpenConnection> open; // in the order they came, so also by deadline
  std::unordered_map<std::string, int> perKey;
  std::thread watchdog;
  bool stopping = false;
};

// Whether a new connection from this client is within its limit. Checked when a connection is
// accepted and counted once the library has taken it, so that no count can leak; event loops
// accepting at the same moment may each let one more in.
bool admitsClient(ConnectionTable& table, const std::string& key);

// A connection accepted on `socket`; its handle until it closes.
ConnectionHandle connectionOpened(ConnectionTable& table, int socket, const std::string& peer,
                                  const std::string& key);

// Its request arrived whole (or was answered before its body): no deadline any more.
void requestArrived(ConnectionTable& table, ConnectionHandle handle);

// A reply went and the connection is kept alive: the next request must be in whole within the
// request time from now, as a new connection's must, and till its request line comes a cut is
// only an idle connection ending.
void replySent(ConnectionTable& table, ConnectionHandle handle);

// The next request's line arrived on a kept-alive connection.
void requestBegun(ConnectionTable& table, ConnectionHandle handle);

// Called by the listener before the socket is closed, never after.
void connectionClosed(ConnectionTable& table, ConnectionHandle handle);

void startWatchdog(ConnectionTable& table);
void stopWatchdog(ConnectionTable& table);
