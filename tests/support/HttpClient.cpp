// The tests' HTTP client: see HttpClient.h.
#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

bool SendAll(int fd, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        // send may take only part of the bytes, so the loop goes on from there. MSG_NOSIGNAL turns
        // a closed peer into an error return instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Appends what comes within ms; -1 on an error, 0 at the end, else bytes read
// (0 bytes read when the time ran out is reported as -2).
ssize_t ReadSome(int fd, std::string& into, int ms)
{
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, ms);
    // A hang-up also makes poll return ready; recv then reports the end or the error.
    if (ready <= 0)
        return ready == 0 ? -2 : -1;
    char buf[16384];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0)
        into.append(buf, size_t(n));
    return n;
}

std::string Request(const std::string& method, const std::string& path, const HttpHeaders& headers,
    const std::string& body, int port)
{
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [name, value] : headers)
        r += name + ": " + value + "\r\n";
    // A POST states its length even when the body is empty; other methods do so only when they
    // have a body.
    if (!body.empty() || method == "POST")
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Asking for the close lets HttpCall read until the connection ends.
    return r + "Connection: close\r\n\r\n" + body;
}

// Parses the status line and headers of head; false when malformed.
bool ParseHead(const std::string& head, HttpReply& reply)
{
    const size_t lineEnd = head.find("\r\n");
    // "HTTP/1.1 200" is 12 characters, with the status at positions 9 to 11, so a shorter line
    // holds no full status.
    if (head.rfind("HTTP/1.", 0) != 0 || lineEnd == std::string::npos || lineEnd < 12)
        return false;
    reply.status = std::atoi(head.substr(9, 3).c_str());
    for (size_t at = lineEnd + 2; at < head.size();) {
        const size_t end = head.find("\r\n", at);
        const std::string line = head.substr(at, end - at);
        // The callers cut the head off before its blank line, so the last header has no line end:
        // it runs to the end of head and finishes the loop.
        at = end == std::string::npos ? head.size() : end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ')
            ++v;
        reply.headers.emplace_back(line.substr(0, colon), line.substr(v));
    }
    return true;
}

// Takes whole chunks off the front of raw into out; true once the last came.
bool Dechunk(std::string& raw, std::string& out)
{
    for (;;) {
        const size_t lineEnd = raw.find("\r\n");
        if (lineEnd == std::string::npos)
            return false;
        const size_t size = std::strtoul(raw.substr(0, lineEnd).c_str(), nullptr, 16);
        // The chunk must be there whole, with both line ends. For "5\r\nhello\r\n" lineEnd is 1
        // and 1 + 2 + 5 + 2 = 10 bytes are needed; with fewer, raw is left untouched for a later
        // call.
        if (raw.size() < lineEnd + 2 + size + 2)
            return false;
        out += raw.substr(lineEnd + 2, size);
        raw.erase(0, lineEnd + 2 + size + 2);
        if (size == 0)
            return true;
    }
}

}  // namespace

// Names are compared without regard to case and the first match wins. A missing header and an
// empty one both give an empty string.
std::string HttpReply::Header(const std::string& name) const
{
    for (const auto& [n, value] : headers)
        if (::strcasecmp(n.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

int LoopbackConnect(int port, const std::string& from)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding first makes the server see the connection come from that address. The local port is
    // left 0, so the system picks a free one.
    if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1
        || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives nothing when the connection, the sending or the head fails, or when the body is not
// complete in time.
std::optional<HttpReply> HttpCall(int port, const std::string& method, const std::string& path,
    const HttpHeaders& headers, const std::string& body, std::chrono::milliseconds within, const std::string& from)
{
    const int fd = LoopbackConnect(port, from);
    if (fd < 0 || !SendAll(fd, Request(method, path, headers, body, port))) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    const auto due = Clock::now() + within;
    std::string raw;
    std::optional<HttpReply> reply;
    bool ended = false;
    while (!ended && Clock::now() < due) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        // Less than a millisecond left rounds down to 0, so at least 1 is waited. Time running out
        // in ReadSome gives -2, which is no end: the loop condition then checks the time.
        const ssize_t n = ReadSome(fd, raw, int(std::max<int64_t>(1, left.count())));
        ended = n == 0 || n == -1;
    }
    ::close(fd);
    const size_t headEnd = raw.find("\r\n\r\n");
    HttpReply r;
    if (headEnd == std::string::npos || !ParseHead(raw.substr(0, headEnd), r))
        return std::nullopt;
    std::string rest = raw.substr(headEnd + 4);
    // Chunked coding is looked at before Content-Length, so it decides when a reply carries both.
    if (::strcasecmp(r.Header("Transfer-Encoding").c_str(), "chunked") == 0) {
        if (!Dechunk(rest, r.body))
            return std::nullopt;
    } else if (const std::string length = r.Header("Content-Length"); !length.empty()) {
        const size_t size = std::strtoul(length.c_str(), nullptr, 10);
        // Fewer bytes than announced means a reply cut short; bytes beyond the length are dropped.
        if (rest.size() < size)
            return std::nullopt;
        r.body = rest.substr(0, size);
    } else if (ended) {
        // With neither chunks nor a length, the body runs to the end of the connection, so it
        // counts only once reading has ended.
        r.body = rest;
    } else {
        return std::nullopt;
    }
    return r;
}

// Runs until stop is set, onPiece returns false, the last chunk comes or the connection ends.
// Returns the status, or 0 when no valid head came; a reply that is not chunked gives its status
// without a call of onPiece.
int HttpStream(int port, const std::string& path, const HttpHeaders& headers,
    const std::function<bool(const std::string& piece)>& onPiece, const std::atomic<bool>& stop,
    const std::string& from)
{
    const int fd = LoopbackConnect(port, from);
    if (fd < 0 || !SendAll(fd, Request("GET", path, headers, "", port))) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    std::string raw;
    HttpReply head;
    bool headed = false;
    int status = 0;
    while (!stop) {
        // The short wait lets a quiet stream notice stop within about 100 ms.
        const ssize_t n = ReadSome(fd, raw, 100);
        if (n == 0 || n == -1)
            break;
        if (!headed) {
            const size_t headEnd = raw.find("\r\n\r\n");
            if (headEnd == std::string::npos)
                continue;
            if (!ParseHead(raw.substr(0, headEnd), head))
                break;
            headed = true;
            status = head.status;
            // What follows the head may already hold the first chunks, so it stays in raw for
            // Dechunk.
            raw.erase(0, headEnd + 4);
            if (::strcasecmp(head.Header("Transfer-Encoding").c_str(), "chunked") != 0)
                break;
        }
        std::string pieces;
        // All chunks that are whole by now are joined into one piece, so calls of onPiece do not
        // match chunks one to one. A partial chunk waits in raw for the next read.
        const bool last = Dechunk(raw, pieces);
        if (!pieces.empty() && !onPiece(pieces))
            break;
        if (last)
            break;
    }
    ::close(fd);
    return status;
}

RawExchange HttpRaw(int port, const std::string& bytes, std::chrono::milliseconds within, bool endWriting,
    const std::string& from)
{
    RawExchange x;
    const int fd = LoopbackConnect(port, from);
    if (fd < 0)
        return x;
    // A failed send does not end the exchange: a peer may answer and close before it has taken
    // everything, and its answer is still looked for.
    SendAll(fd, bytes);
    // Closes only the writing side: the peer sees the end of the input while its reply can still
    // be read.
    if (endWriting)
        ::shutdown(fd, SHUT_WR);
    const auto due = Clock::now() + within;
    while (!x.closed && Clock::now() < due) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        const ssize_t n = ReadSome(fd, x.received, int(std::max<int64_t>(1, left.count())));
        x.closed = n == 0 || n == -1;
    }
    ::close(fd);
    return x;
}

int FirstStatus(const std::string& received)
{
    // Reads the status from the same place as ParseHead, but needs no complete head: "HTTP/1.1
    // 404" alone gives 404. Anything shorter or not starting like HTTP gives 0.
    if (received.rfind("HTTP/1.", 0) != 0 || received.size() < 12)
        return 0;
    return std::atoi(received.substr(9, 3).c_str());
}
