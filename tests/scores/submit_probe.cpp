// Sends one score to 127.0.0.1 in a process of its own, for tests that give it a
// system certificate store of their making:
//   submit_probe PORT CA_BUNDLE [SYSTEM_CA_FOLDER]
// CA_BUNDLE is the extra CA file to trust ("-" for none). With SYSTEM_CA_FOLDER the
// process first mounts that folder over /etc/ssl/certs in a mount namespace of its
// own (root only). Exits 0 when the server accepted the score, 1 when the submission
// failed, 3 when the folder could not be mounted.

#include "scores/submit.hpp"

#include <sched.h>
#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kSystemCertificates = "/etc/ssl/certs";

bool mountAsSystemStore(const char* folder) {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(folder, kSystemCertificates, nullptr, MS_BIND, nullptr) == 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s PORT CA_BUNDLE [SYSTEM_CA_FOLDER]\n", argv[0]);
    return 2;
  }
  if (argc == 4 && !mountAsSystemStore(argv[3])) {
    std::perror("cannot mount the system certificate store");
    return 3;
  }
  ServerSettings settings;
  settings.host = "127.0.0.1";
  settings.port = static_cast<unsigned>(std::atoi(argv[1]));
  settings.caBundle = std::string(argv[2]) == "-" ? "" : argv[2];
  initNetwork(settings);
  return submitScore(100, "Kari").ok ? 0 : 1;
}
