// Ends the program the way main does while a submission worker is inside the
// TLS exchange with a server that never answers. Passing means the process
// ends with code 0 and no sanitizer report.

#include "app/game.hpp"
#include "app/input.hpp"
#include "app/startup.hpp"
#include "scores/submit.hpp"
#include "scores/worker.hpp"
#include "support/test_support.hpp"
#include "tls_test_server.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

namespace {

int fail(const char* why) {
  std::fprintf(stderr, "quit_midflight: %s\n", why);
  return 1;
}

bool waitForRequest(const TlsServer& server) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server.requestsSeen() == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

} // namespace

int main() {
  std::random_device entropy;
  const auto dir = std::filesystem::temp_directory_path() / ("frostlyn-quit-" + std::to_string(entropy()));
  std::filesystem::create_directories(dir);
  const auto home = std::filesystem::current_path();
  std::filesystem::current_path(dir); // the score file goes here

  const TestCertificates certs = makeTestCertificates(dir);
  TlsServer server(certs.serverCert, certs.serverKey,
                   [&server](const SeenRequest&, TestReply&) { server.stall(); });
  ServerSettings settings;
  settings.host = "127.0.0.1";
  settings.port = static_cast<unsigned>(server.port());
  settings.caBundle = certs.caFile;
  initNetwork(settings);

  auto game = makeTestGame();
  game->sim.state = GameState::NameEntry;
  game->sim.score = 4200;
  game->playerName = "Kari";
  confirmName(*game);
  if (game->sim.state != GameState::Submitting) {
    return fail("no worker started");
  }
  if (!waitForRequest(server) || !submissionInFlight()) {
    return fail("the worker never reached the server");
  }
  // The server has loaded its files; nothing after the exit would remove them.
  std::filesystem::current_path(home);
  std::filesystem::remove_all(dir);

  shutDown(game);
  // shutDown must not return while the worker may still be inside the TLS library.
  return fail("shutDown returned with a worker in flight");
}
