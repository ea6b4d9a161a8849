// The one file that includes cpp-httplib: its server, thread pool and
// chunked responses, with our values at the edges.
#include "platform/HttpServer.h"

#include <strings.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>

#include <httplib.h>

namespace platform {

namespace {

constexpr size_t BodyMax = 64 * 1024;  // the largest request body taken

// SO_REUSEADDR alone: a restarted service binds again at once, while
// SO_REUSEPORT, the library's default, would let a second process share the
// port and take some of its connections without a word.
void PortOptions(int sock)
{
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

HttpRequest Taken(const httplib::Request& r)
{
    HttpRequest q;
    q.method = r.method;
    q.path = r.path;
    for (const auto& m : r.matches)
        q.match.push_back(m.str());
    for (const auto& [name, value] : r.headers)
        q.headers.emplace_back(name, value);
    q.body = r.body;
    q.remoteAddress = r.remote_addr;
    return q;
}

void Give(const HttpResponse& from, httplib::Response& to)
{
    to.status = from.status;
    for (const auto& [name, value] : from.headers)
        to.set_header(name, value);
    if (!from.stream) {
        to.set_content(from.body, from.contentType);
        return;
    }
    to.set_chunked_content_provider(from.contentType, [stream = from.stream](size_t, httplib::DataSink& sink) {
        std::string piece;
        if (!stream(piece)) {
            sink.done();
            return true;
        }
        return sink.write(piece.data(), piece.size());
    });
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
    httplib::Server server;
    std::thread listener;
    std::atomic<bool> ended{false};
    int port = 0;
};

HttpServer::HttpServer(int threads, std::vector<std::pair<std::string, std::string>> headers)
    : impl_(std::make_unique<Impl>())
{
    httplib::Server& s = impl_->server;
    s.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    s.set_socket_options(PortOptions);
    s.set_payload_max_length(BodyMax);
    s.set_read_timeout(10, 0);
    s.set_write_timeout(10, 0);
    // A page asks seldom besides its event stream: an idle connection is
    // let go soon, since the library watches each one on a thread of its own.
    s.set_keep_alive_timeout(2);
    httplib::Headers all;
    for (auto& [name, value] : headers)
        all.emplace(name, value);
    s.set_default_headers(all);
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("{\"error\":\"the request could not be served\"}", "application/json");
    });
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            res.set_content("{\"error\":\"" + std::to_string(res.status) + "\"}", "application/json");
    });
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Get(const std::string& pattern, Handler handler)
{
    impl_->server.Get(pattern, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        Give(handler(Taken(req)), res);
    });
}

void HttpServer::Post(const std::string& pattern, Handler handler)
{
    impl_->server.Post(pattern, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        Give(handler(Taken(req)), res);
    });
}

Status HttpServer::Start(const std::string& host, int port)
{
    errno = 0;
    const int bound = port == 0 ? impl_->server.bind_to_any_port(host) : (impl_->server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        const int err = errno;
        return Failure{"cannot listen on " + host + ":" + std::to_string(port) + ": "
                + (err ? std::strerror(err) : "the address cannot be used"),
            err};
    }
    impl_->port = bound;
    impl_->listener = std::thread([this] {
        impl_->server.listen_after_bind();
        impl_->ended = true;
    });
    // The library's stop() does nothing until its loop has begun: Stop must
    // not be able to come first and leave the loop running for ever.
    while (!impl_->server.is_running() && !impl_->ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
}

int HttpServer::Port() const { return impl_->port; }

void HttpServer::Stop()
{
    if (!impl_->listener.joinable())
        return;
    impl_->server.stop();
    impl_->listener.join();
}

}  // namespace platform
