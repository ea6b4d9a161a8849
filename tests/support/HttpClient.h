// A plain HTTP/1.1 client for the tests, on a socket of its own from a
// loopback address the test names: one request per connection, its answer
// read whole (by Content-Length, chunked, or to the close); an event stream
// read piece by piece; or raw bytes sent and whatever comes back.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    int status = 0;
    HttpHeaders headers;
    std::string body;
    // The first value of a header, names compared without case; empty when absent.
    std::string Header(const std::string& name) const;
};

// A connected socket to 127.0.0.1:port from the address `from`, or -1.
int LoopbackConnect(int port, const std::string& from = "127.0.0.1");

// One request; nothing when no whole answer came within the time.
std::optional<HttpReply> HttpCall(int port, const std::string& method, const std::string& path,
    const HttpHeaders& headers = {}, const std::string& body = "",
    std::chrono::milliseconds within = std::chrono::seconds(30), const std::string& from = "127.0.0.1");

// A GET whose chunked body is handed on as it comes, until onPiece returns
// false, stop is set, or the stream ends. Returns the status (0: none came).
int HttpStream(int port, const std::string& path, const HttpHeaders& headers,
    const std::function<bool(const std::string& piece)>& onPiece, const std::atomic<bool>& stop,
    const std::string& from = "127.0.0.1");

// Sends bytes on a new connection (then, with endWriting, says it will send
// no more) and reads until the server closes it or the time is up: what
// came back, and whether the server had closed.
struct RawExchange {
    std::string received;
    bool closed = false;
};
RawExchange HttpRaw(int port, const std::string& bytes, std::chrono::milliseconds within, bool endWriting = false,
    const std::string& from = "127.0.0.1");

// The status of the first answer in raw bytes; 0 when there is none.
int FirstStatus(const std::string& received);
