#pragma once

// Who a request comes from: the connecting address, or behind a proxy the one it
// forwards; and the key a client is counted by in the limits.

#include "server/http_message.hpp"

#include <string>
#include <string_view>

// A plain IPv4 or IPv6 address (no port, no brackets, no zone).
bool isIpAddress(std::string_view text);

// The peer; behind a proxy, the last entry of all X-Forwarded-For lines taken together
// when it is an address (the proxy appends what it saw; what comes before is the client's
// own claim), else still the peer.
std::string clientAddress(const HttpRequest& request, bool behindProxy);

// What the limits count by: an IPv4 address as it is (also when written as IPv4-mapped
// IPv6), an IPv6 address by its /64, since one line is routinely given a whole /64.
// Anything else is its own key.
std::string rateKey(std::string_view address);
