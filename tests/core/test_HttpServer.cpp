// The HTTP server's own limits, with small figures: past the total of
// connections a whole request is answered 503, and a response given later
// that does not come in time is the late one, the Reply then doing nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "HttpClient.h"
#include "platform/HttpServer.h"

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

}  // namespace
