#include "scores/submit.hpp"

void initNetwork() {}
SubmitOutcome submitScore(std::int32_t, const std::string&) { return {}; }
std::string urlEncode(const std::string& text) { return text; }
std::int32_t readReplyInt(const std::string&, const std::string&) { return 0; }
