// The one file that includes libmicrohttpd. Its daemon runs on our own
// thread over its epoll descriptor (no thread of its own), so that the
// deadline of a request head, the streams waiting for their next piece and
// the responses given later are all handled on that one thread, next to the
// library's callbacks, with no other thread touching a connection.
//
// A stream with nothing to send suspends its connection and is resumed by
// Wake (or each second, for the producer's own keep-alive); a later response
// suspends its connection until its Reply or its time is up.
#include "transport/HttpServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <microhttpd.h>

#include "platform/Ticks.h"
#include "transport/HttpHead.h"

namespace platform {

namespace {

constexpr size_t ConnectionMemory = 32 * 1024;  // a connection's buffers: the head, above all, must fit
constexpr int SweepEveryMs = 250;               // how often late heads are looked for
constexpr int StreamNudgeMs = 1000;             // waiting streams are asked again at least this often
constexpr int RetryAfterSeconds = 2;            // what a request past a cap is told to wait
constexpr int OverHeadDeadlineMs = 2000;        // a connection past a cap: time to send the head its 503 answers

std::string PeerAddress(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* a = info->client_addr;
    if (a->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
    else if (a->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
    return text;
}

// What AtTheDoor returns for a head it lets in.
HttpResponse Taken()
{
    HttpResponse r;
    r.status = 0;
    return r;
}

bool SegmentChar(char c)
{
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '.' || c == '_' || c == '-';
}

// Whether the path is the pattern's, each * one segment; what they stood
// for goes to match after the path.
bool PathMatches(std::string_view pattern, std::string_view path, std::vector<std::string>& match)
{
    match.assign(1, std::string(path));
    size_t at = 0;
    for (const char p : pattern) {
        if (p != '*') {
            if (at >= path.size() || path[at] != p)
                return false;
            ++at;
            continue;
        }
        const size_t from = at;
        while (at < path.size() && SegmentChar(path[at]))
            ++at;
        if (at == from)
            return false;
        match.emplace_back(path.substr(from, at - from));
    }
    return at == path.size();
}

HttpResponse Refusal(int status, const std::string& why)
{
    HttpResponse r;
    r.status = status;
    std::string text;
    for (const char c : why)
        text += c == '"' ? '\'' : c;
    r.body = "{\"error\": \"" + text + "\"}";
    return r;
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const
{
    for (const auto& [n, value] : headers)
        if (::strcasecmp(n.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

bool HttpRequest::HasHeader(const std::string& name) const
{
    for (const auto& h : headers)
        if (::strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

struct HttpServer::Impl {
    // A connection, from its accept to its close (the library's socket context).
    struct Connection {
        int fd = -1;
        std::string address;
        uint64_t sinceUs = 0;  // when its present request began to come
        bool waiting = false;  // in `waiting` (or `waitingOver`): its present request has not come whole
        bool counted = false;  // against its address's cap and the total
        bool over = false;     // came past a cap: its request is answered 503
        bool streaming = false;
        std::list<Connection*>::iterator place;  // in `waiting`
    };
    // A later response: given by its Reply from any thread, or the late one
    // by the sweep; sent by the loop.
    struct Later {
        std::mutex mutex;
        bool given = false;
        HttpResponse response;
        uint64_t dueUs = 0;
        HttpResponse late;
        MHD_Connection* connection = nullptr;  // loop thread only; null once the request is over
    };
    // One request (the library's request context), from its request line on.
    struct Request {
        std::string target;
        bool checked = false;
        bool refused = false;
        std::string body;
        std::shared_ptr<Later> later;
    };
    // A streamed response's producer (the library's reader context).
    struct Stream {
        Impl* server = nullptr;
        MHD_Connection* connection = nullptr;
        std::function<StreamStep(std::string&)> producer;
        std::string piece;
        size_t sent = 0;
    };
    struct Route {
        std::string method;
        std::string pattern;
        Handler handler;
        LaterHandler later;
        std::chrono::milliseconds within{0};
        HttpResponse late;
    };

    using Limits = HttpLimits;
    HttpLimits limits;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<Route> routes;
    std::string certificate, key;  // kept while the daemon runs
    MHD_Daemon* daemon = nullptr;
    int port = 0;
    int wake = -1;   // eventfd: Wake, a Reply, or Stop
    int outer = -1;  // epoll over the library's epoll and wake
    std::thread loop;
    std::atomic<bool> stopping{false};
    std::atomic<bool> streamsNudged{false};

    // The loop thread's own. The connections whose request has not come whole,
    // in the order their requests began (so by deadline): the sweep looks at
    // the late ones only, however many wait.
    size_t connections = 0;  // counted ones: streams and those past a cap aside
    std::unordered_map<std::string, int> perAddress;  // counted ones, by address
    std::list<Connection*> waiting;
    // Those past a cap, whose head has a shorter deadline: it is read only to
    // be answered 503.
    std::list<Connection*> waitingOver;
    std::unordered_set<Stream*> waitingStreams;
    std::list<std::shared_ptr<Later>> pendingLaters;
    uint64_t lastSweepUs = 0, lastNudgeUs = 0;

    std::mutex readyMutex;
    std::vector<std::shared_ptr<Later>> ready;  // given, their connections to resume

    ~Impl()
    {
        if (outer >= 0)
            ::close(outer);
        if (wake >= 0)
            ::close(wake);
        if (!key.empty())
            ::explicit_bzero(key.data(), key.size());
    }

    void Signal()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    MHD_Response* Made(MHD_Connection* connection, const HttpResponse& from, bool close)
    {
        MHD_Response* r = nullptr;
        if (from.stream) {
            // The reader knows its connection, to suspend it while it waits.
            auto* s = new Stream{this, connection, from.stream, {}, 0};
            r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, &StreamRead, s, &StreamFree);
            if (!r) {
                delete s;
                return nullptr;
            }
        } else {
            r = MHD_create_response_from_buffer(from.body.size(), const_cast<char*>(from.body.data()),
                MHD_RESPMEM_MUST_COPY);
            if (!r)
                return nullptr;
        }
        for (const auto& [name, value] : headers)
            MHD_add_response_header(r, name.c_str(), value.c_str());
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, from.contentType.c_str());
        for (const auto& [name, value] : from.headers)
            MHD_add_response_header(r, name.c_str(), value.c_str());
        if (close)
            MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
        return r;
    }

    // A refused request closes its connection: what follows it on the
    // connection may be the rest of what was refused.
    MHD_Result Queue(MHD_Connection* connection, const HttpResponse& response)
    {
        MHD_Response* r = Made(connection, response, response.status >= 400);
        if (!r)
            return MHD_NO;
        // A stream is held to the streams' cap, not to its address's.
        if (Connection* c = ConnectionOf(connection); c && response.stream) {
            c->streaming = true;
            Count(c, false);
        }
        const MHD_Result queued = MHD_queue_response(connection, unsigned(response.status), r);
        MHD_destroy_response(r);
        return queued;
    }

    static ssize_t StreamRead(void* cls, uint64_t, char* buf, size_t max)
    {
        auto* s = static_cast<Stream*>(cls);
        if (s->sent == s->piece.size()) {
            s->piece.clear();
            s->sent = 0;
            StreamStep step = StreamStep::End;
            try {
                step = s->producer(s->piece);
            } catch (...) {
                return MHD_CONTENT_READER_END_WITH_ERROR;
            }
            if (step == StreamStep::End)
                return MHD_CONTENT_READER_END_OF_STREAM;
            if (step == StreamStep::Later || s->piece.empty()) {
                s->piece.clear();
                MHD_suspend_connection(s->connection);
                s->server->waitingStreams.insert(s);
                return 0;
            }
        }
        const size_t n = std::min(max, s->piece.size() - s->sent);
        std::memcpy(buf, s->piece.data() + s->sent, n);
        s->sent += n;
        return ssize_t(n);
    }

    static void StreamFree(void* cls)
    {
        auto* s = static_cast<Stream*>(cls);
        s->server->waitingStreams.erase(s);
        delete s;
    }

    // The library's callbacks.
    static void* RequestBegins(void* cls, const char* target, MHD_Connection*)
    {
        (void)cls;
        auto* r = new Request;
        r->target = target ? target : "";
        return r;
    }

    static void RequestEnds(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode)
    {
        auto* self = static_cast<Impl*>(cls);
        auto* r = static_cast<Request*>(*context);
        *context = nullptr;
        if (r && r->later) {
            r->later->connection = nullptr;
            self->pendingLaters.remove(r->later);
        }
        delete r;
        // The next request on this connection has its own deadline, and a
        // stream's connection counts with the others again.
        if (Connection* c = ConnectionOf(connection)) {
            if (c->streaming) {
                c->streaming = false;
                self->Count(c, true);
            }
            self->Wait(c);
        }
    }

    static void ConnectionNote(void* cls, MHD_Connection* connection, void** context,
        MHD_ConnectionNotificationCode code)
    {
        auto* self = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* c = new Connection;
            if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
                c->fd = info->connect_fd;
            c->address = PeerAddress(connection);
            *context = c;
            const Limits& limits = self->limits;
            const auto held = self->perAddress.find(c->address);
            c->over = (held != self->perAddress.end() && held->second >= limits.perAddress)
                || self->connections >= size_t(limits.connections);
            if (!c->over)
                self->Count(c, true);
            self->Wait(c);
        } else {
            auto* c = static_cast<Connection*>(*context);
            if (c) {
                self->StopWaiting(c);
                self->Count(c, false);
            }
            delete c;
            *context = nullptr;
        }
    }

    // A connection begins or ends to count against its address and the total.
    void Count(Connection* c, bool counted)
    {
        if (c->counted == counted)
            return;
        c->counted = counted;
        const int step = counted ? 1 : -1;
        connections += step;
        if ((perAddress[c->address] += step) == 0)
            perAddress.erase(c->address);
    }

    static Connection* ConnectionOf(MHD_Connection* connection)
    {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Connection*>(info->socket_context) : nullptr;
    }

    static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
        const char* version, const char* upload, size_t* uploadSize, void** context)
    {
        auto* self = static_cast<Impl*>(cls);
        auto* r = static_cast<Request*>(*context);
        if (!r)
            return MHD_NO;
        if (!r->checked) {
            r->checked = true;
            const HttpResponse refusal = self->AtTheDoor(connection, *r, method, version);
            if (refusal.status) {
                r->refused = true;
                return self->Queue(connection, refusal);
            }
            return MHD_YES;
        }
        if (r->refused)
            return MHD_NO;
        if (*uploadSize) {
            if (r->body.size() + *uploadSize > self->limits.bodyMax) {
                r->refused = true;
                return self->Queue(connection, Refusal(413, "the body is too large"));
            }
            r->body.append(upload, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        if (r->later) {
            // Resumed: the later response has been given, or its time is up.
            HttpResponse response;
            {
                std::lock_guard<std::mutex> lock(r->later->mutex);
                response = std::move(r->later->response);
            }
            return self->Queue(connection, response);
        }
        self->Whole(connection);
        return self->Serve(connection, *r, url, method);
    }

    void Whole(MHD_Connection* connection)
    {
        if (Connection* c = ConnectionOf(connection))
            StopWaiting(c);
    }

    // A request begins to come on c: its deadline runs from now.
    void Wait(Connection* c)
    {
        StopWaiting(c);
        c->sinceUs = GetMicros();
        auto& list = c->over ? waitingOver : waiting;
        c->place = list.insert(list.end(), c);
        c->waiting = true;
    }

    void StopWaiting(Connection* c)
    {
        if (c->waiting)
            (c->over ? waitingOver : waiting).erase(c->place);
        c->waiting = false;
    }

    HttpResponse AtTheDoor(MHD_Connection* connection, const Request& r, const char* method, const char* version)
    {
        if (const Connection* c = ConnectionOf(connection); c && c->over) {
            HttpResponse busy = Refusal(503, "too many connections from this address or in all; try again later");
            busy.headers.emplace_back("Retry-After", std::to_string(RetryAfterSeconds));
            return busy;
        }
        // The library's own views into the head as it came (the rule reads
        // where each part lies); only the target is a copy.
        HttpHeadFacts head;
        head.method = method;
        head.target = r.target;
        head.version = version;
        head.bodyMax = limits.bodyMax;
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE))
            head.headBytes = info->header_size;
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &EachHeader, &head);
        const HttpHeadVerdict verdict = CheckHttpHead(head);
        return verdict.status ? Refusal(verdict.status, verdict.why) : Taken();
    }

    static MHD_Result EachHeader(void* cls, MHD_ValueKind, const char* name, size_t nameSize, const char* value,
        size_t valueSize)
    {
        static_cast<HttpHeadFacts*>(cls)->headers.emplace_back(
            std::string_view(name, nameSize), std::string_view(value ? value : "", value ? valueSize : 0));
        return MHD_YES;
    }

    static MHD_Result CopyHeader(void* cls, MHD_ValueKind, const char* name, size_t nameSize, const char* value,
        size_t valueSize)
    {
        static_cast<HttpRequest*>(cls)->headers.emplace_back(
            std::string(name, nameSize), std::string(value ? value : "", value ? valueSize : 0));
        return MHD_YES;
    }

    MHD_Result Serve(MHD_Connection* connection, Request& r, const char* url, const char* method)
    {
        HttpRequest q;
        q.method = method;
        q.path = url;
        q.body = std::move(r.body);
        q.remoteAddress = PeerAddress(connection);
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &CopyHeader, &q);
        const Route* route = nullptr;
        for (const Route& candidate : routes)
            if (candidate.method == q.method && PathMatches(candidate.pattern, q.path, q.match)) {
                route = &candidate;
                break;
            }
        if (!route)
            return Queue(connection, Refusal(404, "404"));
        if (route->later) {
            auto later = std::make_shared<Later>();
            later->connection = connection;
            later->dueUs = GetMicros() + uint64_t(route->within.count()) * 1000;
            later->late = route->late;
            r.later = later;
            pendingLaters.push_back(later);
            MHD_suspend_connection(connection);
            std::weak_ptr<Later> handle = later;
            Reply reply = [this, handle](HttpResponse response) {
                const auto l = handle.lock();
                if (!l)
                    return;
                {
                    std::lock_guard<std::mutex> lock(l->mutex);
                    if (l->given)
                        return;
                    l->given = true;
                    l->response = std::move(response);
                }
                {
                    std::lock_guard<std::mutex> lock(readyMutex);
                    ready.push_back(l);
                }
                Signal();
            };
            try {
                route->later(q, std::move(reply));
            } catch (...) {
                std::lock_guard<std::mutex> lock(later->mutex);
                if (!later->given) {
                    later->given = true;
                    later->response = Refusal(500, "the request could not be served");
                    std::lock_guard<std::mutex> readyLock(readyMutex);
                    ready.push_back(later);
                }
            }
            return MHD_YES;
        }
        HttpResponse response;
        try {
            response = route->handler(q);
        } catch (...) {
            response = Refusal(500, "the request could not be served");
        }
        return Queue(connection, response);
    }

    // The loop's own steps between the library's runs.
    void ResumeGiven()
    {
        std::vector<std::shared_ptr<Later>> given;
        {
            std::lock_guard<std::mutex> lock(readyMutex);
            given.swap(ready);
        }
        for (const auto& l : given)
            if (l->connection) {
                pendingLaters.remove(l);
                MHD_resume_connection(l->connection);
            }
    }

    void ResumeStreams()
    {
        for (Stream* s : waitingStreams)
            MHD_resume_connection(s->connection);
        waitingStreams.clear();
    }

    void Sweep(uint64_t now)
    {
        const uint64_t deadlineUs = uint64_t(limits.headDeadline.count()) * 1000;
        const uint64_t overUs = std::min<uint64_t>(deadlineUs, uint64_t(OverHeadDeadlineMs) * 1000);
        for (auto [list, us] : {std::pair{&waiting, deadlineUs}, std::pair{&waitingOver, overUs}})
            while (!list->empty() && list->front()->sinceUs + us < now) {
                Connection* c = list->front();
                // The library then reads the end of the stream and closes it.
                if (c->fd >= 0)
                    ::shutdown(c->fd, SHUT_RDWR);
                StopWaiting(c);
            }
        for (auto it = pendingLaters.begin(); it != pendingLaters.end();) {
            const auto& l = *it;
            bool late = false;
            {
                std::lock_guard<std::mutex> lock(l->mutex);
                if (!l->given && now >= l->dueUs) {
                    l->given = late = true;
                    l->response = l->late;
                }
            }
            if (late && l->connection) {
                MHD_resume_connection(l->connection);
                it = pendingLaters.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Run()
    {
        while (!stopping) {
            int timeout = SweepEveryMs;
            MHD_UNSIGNED_LONG_LONG due = 0;
            if (MHD_get_timeout(daemon, &due) == MHD_YES && due < static_cast<MHD_UNSIGNED_LONG_LONG>(timeout))
                timeout = int(due);
            epoll_event events[2];
            const int n = ::epoll_wait(outer, events, 2, timeout);
            for (int i = 0; i < n; ++i)
                if (events[i].data.fd == wake) {
                    uint64_t count = 0;
                    [[maybe_unused]] const ssize_t r = ::read(wake, &count, sizeof count);
                }
            if (stopping)
                break;
            const uint64_t now = GetMicros();
            ResumeGiven();
            if (streamsNudged.exchange(false) || now - lastNudgeUs >= uint64_t(StreamNudgeMs) * 1000) {
                lastNudgeUs = now;
                ResumeStreams();
            }
            if (now - lastSweepUs >= uint64_t(SweepEveryMs) * 1000) {
                lastSweepUs = now;
                Sweep(now);
            }
            MHD_run(daemon);
        }
    }
};

HttpServer::HttpServer(HttpLimits limits, std::vector<std::pair<std::string, std::string>> headers)
    : impl_(std::make_unique<Impl>())
{
    impl_->limits = limits;
    impl_->headers = std::move(headers);
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Get(const std::string& pattern, Handler handler)
{
    impl_->routes.push_back({"GET", pattern, std::move(handler), {}, {}, {}});
}

void HttpServer::Post(const std::string& pattern, Handler handler)
{
    impl_->routes.push_back({"POST", pattern, std::move(handler), {}, {}, {}});
}

void HttpServer::PostLater(const std::string& pattern, LaterHandler handler, std::chrono::milliseconds within,
    HttpResponse late)
{
    impl_->routes.push_back({"POST", pattern, {}, std::move(handler), within, std::move(late)});
}

namespace {

// A listening socket of our own: SO_REUSEADDR alone, so that a restarted
// service binds again at once while no second process may share the port
// (SO_REUSEPORT would let it take some of the connections without a word).
Result<int> Listen(const std::string& host, int port)
{
    const std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int e = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); e != 0)
        return Failure{"cannot listen on " + where + ": name lookup failed ("
            + (e == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(e)) + ")"};
    int err = 0;
    int sock = -1;
    for (addrinfo* a = found; a && sock < 0; a = a->ai_next) {
        sock = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (sock < 0) {
            err = errno;
            continue;
        }
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(sock, a->ai_addr, a->ai_addrlen) != 0 || ::listen(sock, SOMAXCONN) != 0) {
            err = errno;
            ::close(sock);
            sock = -1;
        }
    }
    ::freeaddrinfo(found);
    if (sock < 0)
        return Failure{"cannot listen on " + where + ": " + std::strerror(err ? err : EADDRNOTAVAIL), err};
    return sock;
}

int BoundPort(int sock)
{
    sockaddr_storage at{};
    socklen_t size = sizeof at;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&at), &size) != 0)
        return 0;
    if (at.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&at)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&at)->sin_port);
}

// The process may hold a descriptor for every connection the server takes,
// and room for its own besides: the soft limit is raised as far as needed
// (never past the hard one).
void RoomForConnections(unsigned connections)
{
    rlimit files{};
    const rlim_t wanted = connections + 256;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < wanted) {
        files.rlim_cur = std::min(wanted, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

}  // namespace

Status HttpServer::Start(const std::string& host, int port, const HttpTls* tls)
{
    Impl& s = *impl_;
    const Result<int> sock = Listen(host, port);
    if (!sock)
        return Failure{sock.Reason(), sock.Error()};
    s.port = BoundPort(*sock);
    s.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.outer = ::epoll_create1(EPOLL_CLOEXEC);
    if (s.wake < 0 || s.outer < 0) {
        const int err = errno;
        ::close(*sock);
        return Failure{std::string("cannot serve HTTP: ") + std::strerror(err), err};
    }
    unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (tls) {
        flags |= MHD_USE_TLS;
        s.certificate = tls->certificatePem;
        s.key = tls->keyPem;
    }
    const unsigned timeoutSeconds = unsigned((s.limits.headDeadline.count() + 999) / 1000);
    // Past a cap a connection is still taken, its head read and answered
    // 503, up to as many again as the total; beyond that, and beyond the
    // streams, the library shuts the door on new ones by itself.
    const unsigned hardCap = unsigned(2 * s.limits.connections + s.limits.streams);
    RoomForConnections(hardCap);
    MHD_OptionItem options[] = {
        {MHD_OPTION_LISTEN_SOCKET, *sock, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, hardCap, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemory, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, timeoutSeconds, nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, intptr_t(&Impl::RequestBegins), &s},
        {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&Impl::RequestEnds), &s},
        {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&Impl::ConnectionNote), &s},
        {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, tls ? s.certificate.data() : nullptr},
        {tls ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0, tls ? s.key.data() : nullptr},
        {MHD_OPTION_END, 0, nullptr},
    };
    s.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::Access, &s, MHD_OPTION_ARRAY, options,
        MHD_OPTION_END);
    if (!s.daemon) {
        ::close(*sock);
        return Failure{tls ? std::string("cannot serve HTTPS: the certificate or its key is not taken")
                           : std::string("cannot serve HTTP on ") + host + ":" + std::to_string(port)};
    }
    const MHD_DaemonInfo* inner = MHD_get_daemon_info(s.daemon, MHD_DAEMON_INFO_EPOLL_FD);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = inner ? inner->epoll_fd : -1;
    ::epoll_ctl(s.outer, EPOLL_CTL_ADD, ev.data.fd, &ev);
    ev.data.fd = s.wake;
    ::epoll_ctl(s.outer, EPOLL_CTL_ADD, s.wake, &ev);
    s.loop = std::thread([&s] { s.Run(); });
    return {};
}

int HttpServer::Port() const { return impl_->port; }

void HttpServer::Wake()
{
    if (!impl_->loop.joinable())
        return;
    impl_->streamsNudged = true;
    impl_->Signal();
}

void HttpServer::Stop()
{
    Impl& s = *impl_;
    if (!s.loop.joinable())
        return;
    s.stopping = true;
    s.Signal();
    s.loop.join();
    // The library will not stop with a connection suspended: every waiting
    // stream and later response is resumed, to be closed with the rest.
    s.ResumeStreams();
    for (const auto& l : s.pendingLaters)
        if (l->connection)
            MHD_resume_connection(l->connection);
    s.pendingLaters.clear();
    MHD_stop_daemon(s.daemon);
    s.daemon = nullptr;
}

}  // namespace platform
