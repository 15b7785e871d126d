/*
 * Brings up the score server inside a benchmark's own process. The certificate has to be made
 * first, because starting the listener reads cert.pem and key.pem back from the same directory. A
 * failed openssl run or listener start ends the process with status 1, so callers get no error to
 * check.
 */
#include "bench_server.hpp"

#include "scores/protocol.hpp"
#include "server/api_key.hpp"
#include "tests/support/files.hpp"

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

void run(const std::string& command) {
  // The redirect hides the command's own output, so the command line printed below is the only
  // trace of a failure.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

} // namespace

void makeBenchCertificate(const fs::path& dir) {
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=bench"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string());
}

void prepareBenchService(Service& service, Store& store) {
  service.apiKey = digestKey(kDefaultApiKey);
  // Held as a pointer, so the store must outlive the service's use of it.
  service.store = &store;
  service.limiter.perWindow = 1'000'000'000;
  service.uploads.perWindow = 1'000'000'000;
}

int startBenchListener(Listener& listener, Service& service, const fs::path& dir) {
  ListenerSettings settings;
  settings.certificatePem = readFile(dir / "cert.pem");
  settings.privateKeyPem = readFile(dir / "key.pem");
  settings.maxPerClient = 1'000'000; // every client of a benchmark is 127.0.0.1
  std::string error;
  if (!startListener(listener, settings, service, error)) {
    std::fprintf(stderr, "the server would not start: %s\n", error.c_str());
    std::exit(1);
  }
  return listener.port;
}
