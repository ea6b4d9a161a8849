// An HTTP/1.1 server (Debian's cpp-httplib) behind plain values, so that no
// other part of the tree sees the library: requests come to handlers as an
// HttpRequest, on the server's own threads, and go back as an HttpResponse,
// whole or as a stream that its producer feeds piece by piece.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Result.h"

namespace platform {

struct HttpRequest {
    std::string method;
    std::string path;           // without the query
    std::vector<std::string> match;  // the pattern's groups, the whole path first
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remoteAddress;  // the peer's address, without its port

    // The first value of a header (names compared without case); empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the body is sent in pieces as they come (chunked): each call
    // waits for the next piece and returns false at the end of the stream,
    // which also comes when the peer is gone and a piece could not be sent.
    std::function<bool(std::string& piece)> stream;
};

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // threads: how many requests (streams among them) are served at once;
    // more wait for a free thread. headers go with every response.
    HttpServer(int threads, std::vector<std::pair<std::string, std::string>> headers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // pattern: a regular expression the whole path must match.
    void Get(const std::string& pattern, Handler handler);
    void Post(const std::string& pattern, Handler handler);

    // Binds host:port (port 0: one the system picks) and serves from a
    // thread of its own until Stop. Fails, naming the address and the
    // reason, when it cannot bind; no other process can share the port.
    Status Start(const std::string& host, int port);
    int Port() const;
    // Ends the listening and waits for the requests under way. Streams must
    // have been ended by their producers first.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
