#pragma once

// What a cache may keep of a reply: how long (Cache-Control) and a strong validator over the
// body (ETag), so that a client asking again with If-None-Match gets 304 and no body.

#include "server/http_message.hpp"

#include <string>
#include <string_view>

// Pages and lists change with every game: kept briefly. A replay never changes.
inline constexpr const char* kShortCache = "public, max-age=10";
inline constexpr const char* kReplayCache = "public, max-age=31536000, immutable";

// A quoted digest of the body: "<32 hex digits>".
std::string entityTag(std::string_view body);

// Whether an If-None-Match value (a list of tags, or *) names `tag`; weak tags compare too.
bool tagMatches(std::string_view ifNoneMatch, std::string_view tag);

// A 200 reply given its Cache-Control and ETag; 304 with no body when the request's
// If-None-Match names that ETag. Any other reply is returned as it is.
HttpReply withValidator(const HttpRequest& request, HttpReply reply, const char* cacheControl);
