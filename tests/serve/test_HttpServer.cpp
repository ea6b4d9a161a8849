// The HTTP server's own limits, with small figures: past the total of
// connections or its address's cap a whole request is answered 503, streams
// counting apart, a response given later that
// does not come in time is the late one, the Reply then doing nothing, and a
// request's head has its deadline from the connection or the last answer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "transport/HttpServer.h"

namespace {

using namespace std::chrono_literals;

platform::HttpResponse Json(int status, const std::string& body)
{
    platform::HttpResponse r;
    r.status = status;
    r.body = body;
    return r;
}

TEST(HttpServer, ARequestPastTheTotalOfConnectionsIsAnswered503)
{
    platform::HttpLimits limits;
    limits.connections = 4;
    platform::HttpServer server(limits, {});
    server.Get("/", [](const platform::HttpRequest&) { return Json(200, "{}"); });
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i)
        idle.push_back(LoopbackConnect(server.Port()));
    // The server has seen the four once it answers a fifth's whole head.
    const auto past = HttpCall(server.Port(), "GET", "/", {}, "", 5s);
    ASSERT_TRUE(past);
    EXPECT_EQ(past->status, 503);
    EXPECT_EQ(past->Header("Connection"), "close");
    for (const int fd : idle)
        ::close(fd);
    // Their places come free as the server reads their ends.
    std::optional<HttpReply> again;
    for (int tries = 0; tries < 50 && !(again && again->status == 200); ++tries) {
        std::this_thread::sleep_for(20ms);
        again = HttpCall(server.Port(), "GET", "/", {}, "", 5s);
    }
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    server.Stop();
}

// A connection on which a stream has begun: its answer's head has come.
int OpenStream(int port, const std::string& from)
{
    const int fd = LoopbackConnect(port, from);
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (fd < 0 || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return -1;
    std::string got;
    char buf[512];
    while (got.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        const ssize_t n = ::poll(&p, 1, 5000) > 0 ? ::recv(fd, buf, sizeof buf, 0) : -1;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        got.append(buf, size_t(n));
    }
    return got.rfind("HTTP/1.1 200", 0) == 0 ? fd : (::close(fd), -1);
}

// Who holds what while a request comes: idle connections and streams, each
// from its address. A request past a cap is answered 503 with Retry-After
// (never a reset), and a stream counts against the streams' cap only.
TEST(HttpServer, ARequestPastACapIsAnswered503AndStreamsAreNoConnectionsOfTheirAddress)
{
    struct Held {
        const char* from;
        int idle;
        int streams;
    };
    const struct {
        const char* name;
        std::vector<Held> held;
        const char* asker;
        int status;
    } cases[] = {
        {"an address at its cap", {{"127.0.0.2", 2, 0}}, "127.0.0.2", 503},
        {"another address is not held to that one's cap", {{"127.0.0.2", 2, 0}}, "127.0.0.3", 200},
        {"past the total, from an address under its cap", {{"127.0.0.2", 2, 0}, {"127.0.0.3", 2, 0}}, "127.0.0.4",
            503},
        {"streams from an address leave its cap to its requests", {{"127.0.0.2", 1, 6}}, "127.0.0.2", 200},
        {"streams leave the total to the requests", {{"127.0.0.2", 1, 3}, {"127.0.0.3", 1, 3}}, "127.0.0.4", 200},
    };
    for (const auto& c : cases) {
        platform::HttpLimits limits;
        limits.perAddress = 2;
        limits.connections = 4;
        platform::HttpServer server(limits, {});
        server.Get("/", [](const platform::HttpRequest&) { return Json(200, "{}"); });
        server.Get("/events", [](const platform::HttpRequest&) {
            platform::HttpResponse r = Json(200, "");
            r.contentType = "text/event-stream";
            r.stream = [](std::string&) { return platform::StreamStep::Later; };
            return r;
        });
        ASSERT_TRUE(server.Start("127.0.0.1", 0)) << c.name;
        std::vector<int> held;
        for (const Held& h : c.held) {
            for (int i = 0; i < h.streams; ++i) {
                held.push_back(OpenStream(server.Port(), h.from));
                ASSERT_GE(held.back(), 0) << c.name << ": stream " << i << " from " << h.from;
            }
            for (int i = 0; i < h.idle; ++i)
                held.push_back(LoopbackConnect(server.Port(), h.from));
        }
        const auto reply = HttpCall(server.Port(), "GET", "/", {}, "", 5s, c.asker);
        ASSERT_TRUE(reply) << c.name << ": no answer (a reset?)";
        EXPECT_EQ(reply->status, c.status) << c.name;
        if (c.status == 503) {
            EXPECT_FALSE(reply->Header("Retry-After").empty()) << c.name;
            EXPECT_EQ(reply->Header("Connection"), "close") << c.name;
        }
        for (const int fd : held)
            ::close(fd);
        server.Stop();
    }
}

TEST(HttpServer, ALaterResponseNotGivenInTimeIsTheLateOne)
{
    platform::HttpServer server(platform::HttpLimits{}, {});
    platform::HttpServer::Reply kept;
    std::mutex mutex;
    server.PostLater(
        "/later/*",
        [&](const platform::HttpRequest& r, platform::HttpServer::Reply reply) {
            if (r.match.at(1) == "now")
                return reply(Json(200, "{\"now\": true}"));
            std::lock_guard<std::mutex> lock(mutex);
            kept = std::move(reply);
        },
        300ms, Json(504, "{\"late\": true}"));
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    const auto now = HttpCall(server.Port(), "POST", "/later/now", {}, "{}", 5s);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->status, 200);
    EXPECT_EQ(now->body, "{\"now\": true}");
    const auto late = HttpCall(server.Port(), "POST", "/later/never", {}, "{}", 5s);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 504);
    EXPECT_EQ(late->body, "{\"late\": true}");
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_TRUE(kept);
    kept(Json(200, "{}"));  // after the late one: nothing, and nothing breaks
    const auto next = HttpCall(server.Port(), "POST", "/later/now", {}, "{}", 5s);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    server.Stop();
}

// Whether the server has closed fd, waiting at most `within` for it.
bool ClosedByServer(int fd, std::chrono::milliseconds within)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(within.count())) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// The answer to one keep-alive GET on fd: its status line, or "" when none
// came whole (the body is the handler's two bytes).
std::string AskOnce(int fd)
{
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return "";
    std::string got;
    char buf[1024];
    while (got.find("\r\n\r\n{}") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return "";
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return "";
        got.append(buf, size_t(n));
    }
    return got.substr(0, got.find("\r\n"));
}

// Sends a request head on fd one byte every 300 ms (10 s in all) until stop
// is set or the server closes fd: a head that never comes whole in time, on
// a connection never idle long enough for the library's own timeout.
void DripHead(int fd, const std::atomic<bool>& stop)
{
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (size_t i = 0; i < head.size() && !stop; ++i) {
        if (::send(fd, &head[i], 1, MSG_NOSIGNAL) != 1)
            return;
        std::this_thread::sleep_for(300ms);
    }
}

// The deadline is the head's, counted anew after each answer, and the
// connections waiting for their heads are closed in the order their requests
// began: a slow head is closed once past its deadline while another
// connection asks again and again; that one, once it too sends a slow head,
// is closed a deadline after its last answer; and a request that came whole
// is answered however long that takes.
TEST(HttpServer, AHeadsDeadlineRunsFromTheConnectionOrTheLastAnswer)
{
    platform::HttpLimits limits;
    limits.headDeadline = 1000ms;
    platform::HttpServer server(limits, {});
    server.Get("/", [](const platform::HttpRequest&) { return Json(200, "{}"); });
    server.PostLater("/later", [](const platform::HttpRequest&, platform::HttpServer::Reply) {}, 2500ms,
        Json(504, "{\"late\": true}"));
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    const int slow = LoopbackConnect(server.Port());
    const int asking = LoopbackConnect(server.Port());
    ASSERT_GE(slow, 0);
    ASSERT_GE(asking, 0);
    std::atomic<bool> stop{false};
    std::optional<HttpReply> later;
    std::thread whole([&] { later = HttpCall(server.Port(), "POST", "/later", {}, "{}", 10s); });
    std::thread slowHead([&] { DripHead(slow, stop); });
    // A request every 100 ms on the one connection, each within its own
    // deadline, until the slow head is closed and at least 15 (1.5 s, more
    // than a deadline) were answered; then a slow head on it. This thread
    // alone reads the connection.
    std::atomic<bool> slowClosed{false};
    bool askingClosed = false;
    std::vector<std::string> answers;
    std::thread ask([&] {
        while (!slowClosed || answers.size() < 15) {
            answers.push_back(AskOnce(asking));
            std::this_thread::sleep_for(100ms);
        }
        std::atomic<bool> closed{false};
        std::thread drip([&] { DripHead(asking, closed); });
        askingClosed = ClosedByServer(asking, 10s);
        closed = true;
        drip.join();
    });
    EXPECT_TRUE(ClosedByServer(slow, 5s)) << "a slow head outlived its deadline";
    slowClosed = true;
    ask.join();
    EXPECT_TRUE(askingClosed) << "a slow head after an answer outlived its deadline";
    stop = true;
    slowHead.join();
    EXPECT_GE(answers.size(), 15u);
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], "HTTP/1.1 200 OK") << "request " << i << " on the kept connection";
    whole.join();
    ASSERT_TRUE(later) << "a whole request waiting for its answer was closed at the head's deadline";
    EXPECT_EQ(later->status, 504);
    EXPECT_EQ(later->body, "{\"late\": true}");
    ::close(slow);
    ::close(asking);
    server.Stop();
}

}  // namespace
