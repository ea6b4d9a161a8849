// An HTTP/1.1 server (Debian's libmicrohttpd) behind plain values, so that no
// other part of the tree sees the library. One thread watches every
// connection: requests come to handlers as an HttpRequest on that thread,
// and go back as an HttpResponse, whole, later (from any thread), or as a
// stream that its producer feeds piece by piece. A handler must not wait.
//
// What comes in is held to limits before any handler sees it: a request
// head arrives whole within a deadline or the connection is closed;
// connections are capped per client address and in all, and a request on a
// connection past a cap is answered 503 with Retry-After (a connection that
// carries a stream counts against the streams' own cap instead), a head past
// a cap having a shorter deadline; a head that
// two readers could read differently (two lengths, a length with a transfer
// coding, controls or NUL in a line) is refused at the door.
#pragma once
#include <chrono>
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
    std::vector<std::string> match;  // the path, then what each * of the pattern stood for
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remoteAddress;  // the peer's address, without its port

    // The first value of a header (names compared without case); empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

// What a stream's producer has when asked for its next piece.
enum class StreamStep {
    Piece,  // piece is filled
    Later,  // nothing yet: asked again after the next Wake, or within a second
    End,    // the stream is over
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the body is sent in pieces as they come (chunked). Called on
    // the server's thread, never waiting; the producer is let go (destroyed)
    // when the stream ends, including when the peer has gone.
    std::function<StreamStep(std::string& piece)> stream;
};

struct HttpLimits {
    std::chrono::milliseconds headDeadline{10000};  // from the connection (or the last answer) to a whole request
    int perAddress = 32;       // connections open from one client address, streams aside
    int connections = 1024;    // in all, streams aside; a request past either is answered 503
    int streams = 128;         // connections carrying a stream (the handler keeps to it)
    size_t bodyMax = 4096;     // the largest request body taken
};

// The certificate chain and private key of HTTPS, as PEM text.
struct HttpTls {
    std::string certificatePem;
    std::string keyPem;
};

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // Hands the response over once, from any thread.
    using Reply = std::function<void(HttpResponse)>;
    using LaterHandler = std::function<void(const HttpRequest&, Reply)>;

    // headers go with every response.
    HttpServer(HttpLimits limits, std::vector<std::pair<std::string, std::string>> headers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // pattern: the whole path, in which each * stands for one path segment
    // (one or more letters, digits, ".", "_" or "-").
    void Get(const std::string& pattern, Handler handler);
    void Post(const std::string& pattern, Handler handler);
    // A response given later through the Reply; when none has come within
    // `within`, `late` is sent instead and the Reply does nothing.
    void PostLater(const std::string& pattern, LaterHandler handler, std::chrono::milliseconds within,
        HttpResponse late);

    // Binds host:port (port 0: one the system picks) and serves from a
    // thread of its own until Stop; with tls, HTTPS only. Fails, naming the
    // address and the reason, when it cannot bind or the certificate and key
    // are not taken; no other process can share the port.
    Status Start(const std::string& host, int port, const HttpTls* tls = nullptr);
    int Port() const;
    // Producers of streams have something new: each waiting stream is asked
    // again. From any thread.
    void Wake();
    // Closes every connection and ends the thread. Streams' producers and
    // later responses not given by then are let go.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
