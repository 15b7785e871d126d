#pragma once

// The score server as the server benchmarks run it: in this process, on 127.0.0.1, over TLS with
// a certificate made for the run, and with no limit that 127.0.0.1 as every client would meet.

#include "server/listener.hpp"
#include "server/routes.hpp"
#include "server/store.hpp"

#include <filesystem>

// A P-256 certificate for 127.0.0.1 in `dir` (cert.pem, key.pem), signed by itself and trusted as
// its own CA; exits when openssl cannot make it.
void makeBenchCertificate(const std::filesystem::path& dir);

// The server's service over `store`: the default key, and rate limits no benchmark reaches.
void prepareBenchService(Service& service, Store& store);

// Starts `listener` with the certificate in `dir`; its port. Exits when it will not start.
int startBenchListener(Listener& listener, Service& service, const std::filesystem::path& dir);
