#include "server/listener.hpp"

#include "scores/protocol.hpp"
#include "server/access_log.hpp"
#include "server/client_address.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The most of a method or path that goes into the log.
constexpr std::size_t kLoggedBytes = 200;
// How often a stopping listener looks whether its requests have ended.
constexpr std::chrono::milliseconds kDrainPoll{10};

// One request, from its request line to its end; MHD keeps it for us as the request's context.
struct RequestState {
  Listener* listener = nullptr;
  MHD_Connection* connection = nullptr;
  HttpRequest request;
  Clock::time_point start = Clock::now();
  Clock::time_point whole; // when the whole request was in and went to a worker
  bool headSeen = false;
  bool answered = false;
  bool tooLarge = false;          // the body outgrew every route; the rest is dropped
  bool memoryFull = false;        // a chunked body outgrew the bound on held bodies; the rest is dropped
  bool keptAlive = false;         // answered without closing the connection
  std::size_t reservedBytes = 0;  // of the listener's upload memory, given back at the request's end
  std::optional<HttpReply> reply; // the worker's, read once the connection is resumed
};

// --- Addresses

// An IPv4-mapped IPv6 address (a dual-stack socket's IPv4 client) is written as IPv4.
std::string addressText(const sockaddr* address) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address == nullptr) {
    return "";
  }
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text.data(), text.size());
  } else if (address->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      inet_ntop(AF_INET, v6.s6_addr + 12, text.data(), text.size());
    } else {
      inet_ntop(AF_INET6, &v6, text.data(), text.size());
    }
  }
  return text.data();
}

std::string peerOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  return info == nullptr ? "" : addressText(info->client_addr);
}

ConnectionHandle* handleOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info == nullptr ? nullptr : static_cast<ConnectionHandle*>(info->socket_context);
}

// --- Replies

// Counted for /metrics, and logged.
void logAnswer(const RequestState& state, int status) {
  Service& service = *state.listener->service;
  const std::string path = targetPath(state.request.target);
  const bool upload = path == kSubmitPath && isUploadBody(state.request.body);
  countRequest(service.metrics, upload ? kUploadMetricRoute : path, status);
  // An upload's time is mostly its verification, which has its own histogram.
  if (path == kSubmitPath && !upload && state.whole != Clock::time_point{}) {
    observeSubmission(service.metrics, Clock::now() - state.whole);
  }
  if (!service.accessLog) {
    return;
  }
  writeLogLine(
      formatAccessLine({std::chrono::system_clock::now(), clientAddress(state.request, service.behindProxy),
                        state.request.method.substr(0, kLoggedBytes), path.substr(0, kLoggedBytes), status,
                        std::chrono::duration<double, std::milli>(Clock::now() - state.start).count()}));
}

// A request answered before it was read whole closes its connection: what it left unread is
// never taken for a next request. One that was read whole keeps it, so that a game's session,
// upload and named score can share one TLS handshake.
MHD_Result answer(RequestState& state, const HttpReply& reply, bool keepAlive = false) {
  MHD_Response* response = MHD_create_response_from_buffer(
      reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) {
    return MHD_NO;
  }
  MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
  for (const auto& [name, value] : reply.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  if (!keepAlive) {
    MHD_add_response_header(response, "Connection", "close");
  }
  state.keptAlive = keepAlive;
  const MHD_Result queued =
      MHD_queue_response(state.connection, static_cast<unsigned>(reply.status), response);
  MHD_destroy_response(response);
  state.answered = true;
  logAnswer(state, reply.status);
  return queued;
}

void requestIn(RequestState& state) {
  if (ConnectionHandle* handle = handleOf(state.connection)) {
    requestArrived(state.listener->connections, *handle);
  }
}

MHD_Result refuseForMemory(RequestState& state) {
  countRateLimitRefusal(state.listener->service->metrics, RateLimitKind::UploadMemory);
  requestIn(state);
  return answer(state, finishReply(uploadMemoryFull()));
}

// --- The request's steps

MHD_Result collectHeader(void* lines, MHD_ValueKind, const char* name, const char* value) {
  static_cast<HeaderLines*>(lines)->emplace_back(name, value == nullptr ? "" : value);
  return MHD_YES;
}

MHD_Result readHead(RequestState& state, const char* method) {
  state.headSeen = true;
  ++state.listener->inFlight;
  HttpRequest& request = state.request;
  request.method = method;
  request.peer = peerOf(state.connection);
  MHD_get_connection_values(state.connection, MHD_HEADER_KIND, collectHeader, &request.headers);
  const MHD_ConnectionInfo* size =
      MHD_get_connection_info(state.connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  request.headBytes = size == nullptr ? 0 : size->header_size;
  if (std::optional<HttpReply> refused =
          screenHead(request, state.listener->entrance, state.listener->service->trust.maxUploadBytes)) {
    requestIn(state);
    return answer(state, finishReply(std::move(*refused)));
  }
  // An upload's declared body is counted before any of it is read, and held in one piece.
  if (const std::size_t upload = declaredUploadBytes(request); upload > 0) {
    if (!reserveUploadBytes(state.listener->uploadMemory, upload)) {
      return refuseForMemory(state);
    }
    state.reservedBytes = upload;
    request.body.reserve(upload);
  }
  return MHD_YES;
}

// A chunked body declares nothing: past today's form, what it will hold is counted as it grows.
bool growChunkedBody(RequestState& state, std::size_t bytes) {
  std::string& body = state.request.body;
  if (bytes <= kMaxSubmitBodyBytes || bytes <= body.capacity()) {
    return true;
  }
  const std::size_t capacity = std::min(std::max(bytes, 2 * body.capacity()),
                                        std::max(bytes, state.listener->service->trust.maxUploadBytes));
  if (capacity > state.reservedBytes &&
      !reserveUploadBytes(state.listener->uploadMemory, capacity - state.reservedBytes)) {
    return false;
  }
  state.reservedBytes = std::max(capacity, state.reservedBytes);
  body.reserve(capacity);
  return true;
}

MHD_Result takeBody(RequestState& state, const char* data, std::size_t* size) {
  // The library takes a reply only once the body has ended: the rest of a body too large
  // is read and dropped (the request's deadline bounds how long), then refused.
  state.tooLarge = state.tooLarge || !bodyFits(state.request.body.size() + *size,
                                               state.listener->service->trust.maxUploadBytes);
  if (!state.tooLarge && !state.memoryFull && !growChunkedBody(state, state.request.body.size() + *size)) {
    state.memoryFull = true;
    state.request.body = std::string(); // held no longer
    releaseUploadBytes(state.listener->uploadMemory, state.reservedBytes);
    state.reservedBytes = 0;
  }
  // Nothing is kept once an answer is queued: a refused upload took no part of the bound.
  if (!state.tooLarge && !state.memoryFull && !state.answered) {
    state.request.body.append(data, *size);
  }
  *size = 0;
  return MHD_YES;
}

// The whole request is in: its work goes to a worker while the connection waits, suspended.
MHD_Result handOff(RequestState& state) {
  requestIn(state);
  state.whole = Clock::now();
  Listener& listener = *state.listener;
  MHD_suspend_connection(state.connection);
  RequestState* waiting = &state;
  const bool posted = postJob(listener.workers, [waiting](bool serve) {
    // The whole routing again, as the tests and the fuzzer drive it; its head checks are cheap.
    waiting->reply =
        serve ? routeRequest(*waiting->listener->service, waiting->request, waiting->listener->entrance)
              : finishReply(refusal(503, "server stopping"));
    // The last touch of the request: once resumed, its event loop may end it.
    MHD_resume_connection(waiting->connection);
  });
  if (!posted) {
    state.reply = finishReply(refusal(503, "server stopping"));
    MHD_resume_connection(state.connection);
  }
  return MHD_YES;
}

// --- libmicrohttpd's callbacks

MHD_Result onRequest(void*, MHD_Connection*, const char*, const char* method, const char*, const char* data,
                     std::size_t* size, void** context) {
  RequestState& state = *static_cast<RequestState*>(*context);
  if (!state.headSeen) {
    return readHead(state, method);
  }
  if (*size > 0) {
    return takeBody(state, data, size);
  }
  if (state.answered) {
    return MHD_YES;
  }
  if (state.tooLarge) {
    requestIn(state);
    return answer(state, finishReply(bodyTooLarge()));
  }
  if (state.memoryFull) {
    return refuseForMemory(state);
  }
  return state.reply ? answer(state, *state.reply, true) : handOff(state);
}

void* onRequestLine(void* cls, const char* uri, MHD_Connection* connection) {
  auto* state = new RequestState;
  state->listener = static_cast<Listener*>(cls);
  state->connection = connection;
  state->request.target = uri == nullptr ? "" : uri;
  if (ConnectionHandle* handle = handleOf(connection)) {
    requestBegun(state->listener->connections, *handle);
  }
  return state;
}

void onRequestEnd(void*, MHD_Connection* connection, void** context, MHD_RequestTerminationCode code) {
  auto* state = static_cast<RequestState*>(*context);
  if (state == nullptr) {
    return;
  }
  if (state->headSeen) {
    --state->listener->inFlight;
  }
  releaseUploadBytes(state->listener->uploadMemory, state->reservedBytes);
  if (!state->answered && code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED) {
    logAnswer(*state, 408);
  }
  ConnectionHandle* handle = handleOf(connection);
  if (handle != nullptr && state->keptAlive && code == MHD_REQUEST_TERMINATED_COMPLETED_OK) {
    replySent(state->listener->connections, *handle);
  }
  delete state;
  *context = nullptr;
}

// The TLS handshake's records go out in several writes: held back for the client's acknowledgement
// of the first (Nagle's rule), which the client delays, a handshake in thirty waited 40 ms more.
void sendAtOnce(int fd) {
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

void onConnection(void* cls, MHD_Connection* connection, void** socketContext,
                  MHD_ConnectionNotificationCode code) {
  Listener& listener = *static_cast<Listener*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (fd != nullptr) {
      sendAtOnce(fd->connect_fd);
    }
    const std::string peer = peerOf(connection);
    *socketContext = new ConnectionHandle(
        connectionOpened(listener.connections, fd == nullptr ? -1 : fd->connect_fd, peer, rateKey(peer)));
    return;
  }
  auto* handle = static_cast<ConnectionHandle*>(*socketContext);
  if (handle != nullptr) {
    connectionClosed(listener.connections, *handle);
    delete handle;
    *socketContext = nullptr;
  }
}

MHD_Result onAccept(void* cls, const sockaddr* address, socklen_t) {
  Listener& listener = *static_cast<Listener*>(cls);
  return admitsClient(listener.connections, rateKey(addressText(address))) ? MHD_YES : MHD_NO;
}

// The library's own messages, kept only while it starts (to say why it could not).
thread_local std::string* startMessages = nullptr;

void onLibraryMessage(void*, const char* format, va_list arguments) {
  if (startMessages == nullptr) {
    return;
  }
  std::array<char, 512> text{};
  std::vsnprintf(text.data(), text.size(), format, arguments);
  *startMessages += text.data();
}

// --- Starting

// A listening socket on host:port (the first of its addresses that binds), with a deep queue
// and without SO_REUSEPORT, which would let another process share the port.
int bindSocket(const std::string& host, int port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    error = "cannot resolve " + host;
    return -1;
  }
  int bound = -1;
  for (addrinfo* at = found; at != nullptr && bound < 0; at = at->ai_next) {
    const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    const int yes = 1, no = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (at->ai_family == AF_INET6) {
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no); // [::] takes IPv4 clients too
    }
    if (fd >= 0 && ::bind(fd, at->ai_addr, at->ai_addrlen) == 0 && ::listen(fd, kListenBacklog) == 0) {
      bound = fd;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  freeaddrinfo(found);
  if (bound < 0) {
    error = "cannot listen on that address";
  }
  return bound;
}

int boundPort(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

template <typename Function> intptr_t functionValue(Function function) {
  return reinterpret_cast<intptr_t>(function);
}

std::vector<MHD_OptionItem> daemonOptions(Listener& listener, const ListenerSettings& settings) {
  const unsigned loops = std::max(2u, std::thread::hardware_concurrency());
  std::vector<MHD_OptionItem> options{
      {MHD_OPTION_LISTEN_SOCKET, listener.socket, nullptr},
      {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(loops), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, settings.maxConnections, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, settings.idleTimeoutSeconds, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kConnectionMemoryBytes), nullptr},
      {MHD_OPTION_URI_LOG_CALLBACK, functionValue(&onRequestLine), &listener},
      {MHD_OPTION_NOTIFY_COMPLETED, functionValue(&onRequestEnd), &listener},
      {MHD_OPTION_NOTIFY_CONNECTION, functionValue(&onConnection), &listener},
      {MHD_OPTION_EXTERNAL_LOGGER, functionValue(&onLibraryMessage), nullptr},
  };
  if (!settings.certificatePem.empty()) {
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(settings.certificatePem.c_str())});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(settings.privateKeyPem.c_str())});
    options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  return options;
}

void logCut(const Listener& listener, const OpenConnection& connection) {
  if (connection.betweenRequests) {
    return; // an idle kept-alive connection ending, not a request cut short
  }
  countRequest(listener.service->metrics, "", 408);
  if (listener.service->accessLog) {
    writeLogLine(formatAccessLine({std::chrono::system_clock::now(), connection.peer, "", "", 408, -1}));
  }
}

} // namespace

bool startListener(Listener& listener, const ListenerSettings& settings, Service& service,
                   std::string& error) {
  listener.service = &service;
  listener.entrance = settings.entrance;
  listener.uploadMemory.limitBytes = settings.maxUploadMemoryBytes;
  listener.socket = bindSocket(settings.host, settings.port, error);
  if (listener.socket < 0) {
    return false;
  }
  listener.port = boundPort(listener.socket);
  listener.connections.perClient =
      service.behindProxy ? 0 : settings.maxPerClient; // the proxy is every client
  listener.connections.requestTime = std::chrono::seconds(settings.requestTimeoutSeconds);
  listener.connections.onCut = [&listener](const OpenConnection& connection) {
    logCut(listener, connection);
  };
  startWatchdog(listener.connections);
  startWorkers(listener.workers, settings.workerThreads);
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  flags |= settings.certificatePem.empty() ? 0 : MHD_USE_TLS;
  std::string messages;
  startMessages = &messages;
  std::vector<MHD_OptionItem> options = daemonOptions(listener, settings);
  listener.daemon = MHD_start_daemon(flags, 0, onAccept, &listener, onRequest, &listener, MHD_OPTION_ARRAY,
                                     options.data(), MHD_OPTION_END);
  startMessages = nullptr;
  if (listener.daemon == nullptr) {
    error = messages.empty() ? "the HTTP library would not start" : messages;
    stopWorkers(listener.workers);
    stopWatchdog(listener.connections);
    ::close(listener.socket);
    return false;
  }
  return true;
}

void stopListener(Listener& listener, std::chrono::milliseconds grace) {
  MHD_quiesce_daemon(listener.daemon);
  const auto deadline = Clock::now() + grace;
  while (listener.inFlight.load() > 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(kDrainPoll);
  }
  // Queued work is answered at once; what runs ends; every suspended connection is resumed.
  stopWorkers(listener.workers);
  MHD_stop_daemon(listener.daemon);
  listener.daemon = nullptr;
  stopWatchdog(listener.connections);
  ::close(listener.socket);
}
