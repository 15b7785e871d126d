#pragma once

// The server's routes on a plain HTTP listener in this process, on a free port of
// 127.0.0.1, over a fresh store of either back-end: requests go over a real socket.

#include "http_client.hpp"
#include "scored_process.hpp"
#include "scores/protocol.hpp"
#include "server/listener.hpp"
#include "server/routes.hpp"
#include "test_database.hpp"

#include <cstdint>
#include <optional>
#include <string>

inline constexpr std::int64_t kTestNow = 1'700'000'000; // 2023-11-14 UTC, the time every game gets

struct RawReply {
  int status = 0; // 0 when no status line came
  std::string head;
  std::string body;
};

class InProcessServer {
public:
  // `behindProxy` lets a test speak for many client addresses through X-Forwarded-For.
  explicit InProcessServer(BackEnd backEnd = BackEnd::Sqlite, int ratePerMinute = 1000,
                           bool behindProxy = false, const ListenerSettings& settings = {});
  ~InProcessServer();
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  int port() const { return listener_.port; }
  Store& store() { return *store_; }
  Service& service() { return service_; }
  ClientTarget target() const { return localTarget(listener_.port); }

  std::optional<ClientReply> get(const std::string& path) const;
  // The game's form post with the given body.
  std::optional<ClientReply> post(const std::string& body, const std::string& contentType = kFormContentType,
                                  const HeaderLines& headers = {}) const;
  std::optional<ClientReply> send(const ClientRequest& request) const;

  // Sends exactly `bytes` on a new connection, then reads until the server closes it.
  RawReply sendRaw(const std::string& bytes) const;

private:
  TestDatabase database_;
  std::optional<Store> store_;
  Service service_;
  Listener listener_;
};

// The form as the game builds it.
std::string gameForm(std::int32_t score, const std::string& name, const std::string& key = kDefaultApiKey);

// Games stored under exactly this name and score.
std::int64_t countStored(Store& store, const std::string& name, std::int32_t score);
