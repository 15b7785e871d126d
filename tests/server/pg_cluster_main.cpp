// Starts or stops the PostgreSQL cluster the server tests share when CTest runs
// them, each test in a process of its own (a fixture: started once, stopped last).
//   frostlyn_pg_cluster start|stop DIR

#include "pg_cluster.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: frostlyn_pg_cluster start|stop DIR\n");
    return 2;
  }
  const std::string action = argv[1];
  const std::filesystem::path dir = argv[2];
  // What an interrupted run left behind goes first.
  if (const std::optional<PgCluster> old = loadPgCluster(dir)) {
    removePgCluster(*old);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (action == "stop") {
    return 0;
  }
  std::string error;
  const std::optional<PgCluster> cluster = createPgCluster(dir, false, error);
  if (!cluster) {
    std::fprintf(stderr, "cannot start the test cluster in %s: %s\n", dir.c_str(), error.c_str());
    return 1;
  }
  savePgCluster(*cluster);
  std::printf("PostgreSQL test cluster in %s on 127.0.0.1:%d\n", dir.c_str(), cluster->port);
  return 0;
}
