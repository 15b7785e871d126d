#include "server/connection_table.hpp"

#include <sys/socket.h>

namespace {

// Closes every connection past its deadline; returns when the next deadline falls.
ConnectionClock::time_point cutLate(ConnectionTable& table, ConnectionClock::time_point now) {
  for (OpenConnection& connection : table.open) {
    if (connection.deadline > now) {
      return connection.deadline;
    }
    if (!connection.requestIn && !connection.cut) {
      connection.cut = true;
      // The listener's event loop sees the end of the stream and closes the socket itself;
      // it is still open here, since it is closed only after connectionClosed, under this lock.
      ::shutdown(connection.socket, SHUT_RDWR);
      if (table.onCut) {
        table.onCut(connection);
      }
    }
  }
  return now + table.requestTime;
}

void watch(ConnectionTable& table) {
  std::unique_lock lock(table.mutex);
  while (!table.stopping) {
    const ConnectionClock::time_point next = cutLate(table, ConnectionClock::now());
    table.changed.wait_until(lock, next);
  }
}

} // namespace

bool admitsClient(ConnectionTable& table, const std::string& key) {
  const std::lock_guard lock(table.mutex);
  const auto found = table.perKey.find(key);
  return table.perClient == 0 || found == table.perKey.end() || found->second < table.perClient;
}

ConnectionHandle connectionOpened(ConnectionTable& table, int socket, const std::string& peer,
                                  const std::string& key) {
  const std::lock_guard lock(table.mutex);
  ++table.perKey[key];
  const bool first = table.open.empty();
  table.open.push_back({socket, peer, key, ConnectionClock::now() + table.requestTime, false, false, false});
  if (first) {
    table.changed.notify_one(); // the watchdog may be sleeping a whole period
  }
  return std::prev(table.open.end());
}

void requestArrived(ConnectionTable& table, ConnectionHandle handle) {
  const std::lock_guard lock(table.mutex);
  handle->requestIn = true;
}

void replySent(ConnectionTable& table, ConnectionHandle handle) {
  const std::lock_guard lock(table.mutex);
  handle->requestIn = false;
  handle->betweenRequests = true;
  handle->deadline = ConnectionClock::now() + table.requestTime;
  // The latest deadline of all: at the end, the list stays in deadline order.
  table.open.splice(table.open.end(), table.open, handle);
}

void requestBegun(ConnectionTable& table, ConnectionHandle handle) {
  const std::lock_guard lock(table.mutex);
  handle->betweenRequests = false;
}

void connectionClosed(ConnectionTable& table, ConnectionHandle handle) {
  const std::lock_guard lock(table.mutex);
  const auto count = table.perKey.find(handle->key);
  if (count != table.perKey.end() && --count->second <= 0) {
    table.perKey.erase(count);
  }
  table.open.erase(handle);
}

void startWatchdog(ConnectionTable& table) {
  table.watchdog = std::thread([&table] { watch(table); });
}

void stopWatchdog(ConnectionTable& table) {
  {
    const std::lock_guard lock(table.mutex);
    table.stopping = true;
  }
  table.changed.notify_all();
  if (table.watchdog.joinable()) {
    table.watchdog.join();
  }
}
