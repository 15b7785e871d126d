/*
 * Sends one HTTP exchange through a libcurl handle that lives only for that call, so no connection
 * or cookie carries over to the next. httpGet and httpPost build a ClientRequest and hand it to
 * sendRequest, which sets the options and runs the transfer. While that runs, libcurl calls
 * takeBody and takeHeader, which fill the same ClientReply; its status is read afterwards.
 */
#include "http_client.hpp"

#include <curl/curl.h>

#include <memory>

namespace {

// libcurl may deliver a body in several pieces, hence the append. Returning any count other than
// the bytes given would abort the transfer.
std::size_t takeBody(char* data, std::size_t size, std::size_t count, void* reply) {
  static_cast<ClientReply*>(reply)->body.append(data, size * count);
  return size * count;
}

// Header lines of the last response only (a 100 Continue comes first).
std::size_t takeHeader(char* data, std::size_t size, std::size_t count, void* reply) {
  std::string line(data, size * count);
  auto& headers = static_cast<ClientReply*>(reply)->headers;
  if (line.starts_with("HTTP/")) {
    headers.clear();
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    // "Retry-After: 5\r\n" is stored as "Retry-After" and "5"; a header with nothing after its
    // colon gets an empty value.
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of("\r\n") + 1);
    headers.emplace_back(line.substr(0, colon), value);
  }
  return size * count;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Lines = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The body is not copied by libcurl, so the request must outlive the transfer. Its explicit size
// lets it hold zero bytes.
void setMethod(CURL* curl, const ClientRequest& request) {
  if (request.method == "HEAD") {
    // Naming HEAD as a custom method alone would leave libcurl waiting for a body that never
    // comes.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    return;
  }
  if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  // Changes only the method word: a PUT is still sent the way POSTFIELDS set it up.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

} // namespace

std::optional<ClientReply> sendRequest(const ClientTarget& target, const ClientRequest& request) {
  const Easy curl(curl_easy_init(), curl_easy_cleanup);
  const bool tls = !target.caFile.empty();
  // The target must begin with "/", as it directly follows the port.
  const std::string url = std::string(tls ? "https://" : "http://") + target.host + ":" +
                          std::to_string(target.port) + request.target;
  Lines lines(nullptr, curl_slist_free_all);
  for (const std::string& line : {std::string("Expect:"), std::string("Accept:")}) {
    // Appending returns the list's head, usually the same pointer; without release(), reset()
    // would free the list it is about to keep.
    lines.reset(curl_slist_append(lines.release(), line.c_str()));
  }
  for (const auto& [name, value] : request.headers) {
    lines.reset(curl_slist_append(lines.release(), (name + ": " + value).c_str()));
  }
  ClientReply reply;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps proxy settings in the environment from diverting requests.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, target.timeoutSeconds);
  // Sends "/../" in a path unchanged instead of resolving it first.
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, lines.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, takeBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, takeHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
  if (tls) {
    curl_easy_setopt(c, CURLOPT_CAINFO, target.caFile.c_str());
  }
  // The "host!" prefix makes libcurl read the name as an address, not as a network interface.
  const std::string source = "host!" + target.source;
  if (!target.source.empty()) {
    curl_easy_setopt(c, CURLOPT_INTERFACE, source.c_str());
  }
  setMethod(c, request);
  // A 4xx or 5xx reply still counts as CURLE_OK; a transfer that breaks off midway drops what had
  // arrived.
  if (curl_easy_perform(c) != CURLE_OK) {
    return std::nullopt;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  reply.status = static_cast<int>(status);
  return reply;
}

std::optional<ClientReply> httpGet(const ClientTarget& target, const std::string& path) {
  return sendRequest(target, {"GET", path, {}, ""});
}

std::optional<ClientReply> httpPost(const ClientTarget& target, const std::string& path,
                                    const std::string& body, const std::string& contentType,
                                    const HeaderLines& headers) {
  ClientRequest request{"POST", path, headers, body};
  // Replaces the form content type libcurl would add to a POST by itself.
  request.headers.emplace_back("Content-Type", contentType);
  return sendRequest(target, request);
}
