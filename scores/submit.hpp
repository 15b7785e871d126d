#pragma once

#include "scores/score_types.hpp"

#include <cstdint>
#include <string>

// Prepares the HTTPS client; once, on the main thread, before any worker.
void initNetwork();

// Posts one score to the score server and reads its verdict. Blocks; never throws.
SubmitOutcome submitScore(std::int32_t score, const std::string& name);

// Percent-encodes every byte but ASCII letters, digits and - . _ ~
std::string urlEncode(const std::string& text);

// The integer after "key": in the reply, 0 when absent or unreadable.
std::int32_t readReplyInt(const std::string& reply, const std::string& key);
