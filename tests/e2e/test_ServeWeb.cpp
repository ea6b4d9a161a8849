// merovin-cli serve --http with two simulated boards on one line, through
// its JSON API: who may see and who may send, the rounds pushed to every
// open page, the token file, and the end with pages still open.
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <csignal>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "ProgramRun.h"
#include "Ser2net.h"  // FreeLoopbackPort, ListensOnLoopback
#include "ServedLine.h"
#include "Simulator.h"
#include "TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string OperatorToken = "op-3f9a1c7e5b2d4a6f8e0c";
const std::string ViewerToken = "view-8d2b4f6a1c3e5a7b9d";

// A page's event stream, read on a thread of its own: every round it has had.
class EventStream {
public:
    EventStream(int port, const std::string& token)
        : reader_([this, port, token] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(20, 0);
            std::string pending;
            c.Get("/api/events", {{"Authorization", "Bearer " + token}}, [&](const char* data, size_t size) {
                pending.append(data, size);
                for (size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
                    const std::string event = pending.substr(0, end);
                    pending.erase(0, end + 2);
                    const size_t data = event.find("data: ");
                    if (event.rfind("event: round\n", 0) == 0 && data != std::string::npos) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        rounds_.push_back(nlohmann::json::parse(event.substr(data + 6)));
                        changed_.notify_all();
                    }
                }
                return !stop_;
            });
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        })
    {
    }
    ~EventStream()
    {
        stop_ = true;
        reader_.join();
    }
    std::vector<nlohmann::json> Rounds()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return rounds_;
    }
    // The first round from index `from` on for which wanted holds, within 10 s.
    std::optional<nlohmann::json> Await(const std::function<bool(const nlohmann::json&)>& wanted, size_t from = 0)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<nlohmann::json> found;
        changed_.wait_for(lock, 10s, [&] {
            for (; from < rounds_.size() && !found; ++from)
                if (wanted(rounds_[from]))
                    found = rounds_[from];
            return found.has_value();
        });
        return found;
    }
    // Whether the stream has ended, within 5 s.
    bool AwaitEnd()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return ended_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;  // a round came, or the stream ended
    std::vector<nlohmann::json> rounds_;
    std::atomic<bool> stop_{false};
    bool ended_ = false;
    std::thread reader_;
};

const nlohmann::json* BoardIn(const nlohmann::json& round, int address)
{
    for (const auto& b : round.at("boards"))
        if (b.at("address") == address)
            return &b;
    return nullptr;
}

class ServeWebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        board = StartServedLine();
        port = FreeLoopbackPort();
        WriteTokens("anna operator " + OperatorToken + "\n# the hall's screen\nbob viewer " + ViewerToken + "\n");
    }

    void WriteTokens(const std::string& text, mode_t mode = 0600)
    {
        WriteFile(dir.Path("tokens"), text);
        ASSERT_EQ(::chmod(dir.Path("tokens").c_str(), mode), 0);
    }

    std::vector<std::string> ServeArgs() const
    {
        return {BuiltProgram("merovin-cli"), "--settings", dir.Path("none.ini"), "--port", board->DevicePath(),
            "--addresses", "0,3", "--http", std::to_string(port), "--http-tokens", dir.Path("tokens"), "--log",
            dir.Path("serve.log"), "serve"};
    }

    // serve, once it says it listens; what it said until then is kept in said.
    void StartServe()
    {
        serve = std::make_unique<ChildProcess>(ServeArgs(), ChildProcess::StderrWithStdout{});
        ASSERT_TRUE(serve->ok());
        while (said.find("browser console at http://") == std::string::npos) {
            const auto line = serve->Line(10000ms);
            ASSERT_TRUE(line) << said;
            said += *line + "\n";
        }
    }

    httplib::Result Post(const std::string& token, int address, const std::string& body,
        const std::string& origin = "", const std::string& type = "application/json")
    {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(30, 0);
        httplib::Headers h;
        if (!token.empty())
            h.emplace("Authorization", "Bearer " + token);
        if (!origin.empty())
            h.emplace("Origin", origin);
        return c.Post("/api/boards/" + std::to_string(address) + "/commands", h, body, type.c_str());
    }

    httplib::Result Get(const std::string& path, const std::string& token)
    {
        httplib::Client c("127.0.0.1", port);
        httplib::Headers h;
        if (!token.empty())
            h.emplace("Authorization", "Bearer " + token);
        return c.Get(path, h);
    }

    std::string Own() const { return "http://127.0.0.1:" + std::to_string(port); }

    // Frames of a text sent to an address.
    int Frames(const std::string& text, char address) const
    {
        return FramesTo(*board, text, address);
    }

    TempDir dir;
    std::unique_ptr<sim::Simulator> board;
    int port = 0;
    std::unique_ptr<ChildProcess> serve;
    std::string said;  // serve's lines up to its listening
};

// Only an operator's token, with JSON and no other site's Origin, sends a
// command; it then goes out once and its outcome comes back, and the log
// says who sent it.
TEST_F(ServeWebTest, OnlyAnOperatorsWellFormedCommandFromThisSiteIsSent)
{
    StartServe();
    const struct {
        const char* what;
        std::string token;
        int address;
        std::string body;
        std::string origin;
        std::string type;
        int status;
    } refused[] = {
        {"no token", "", 0, R"({"command":"start","args":"0"})", "", "application/json", 401},
        {"an unknown token", "op-3f9a1c7e5b2d4a6f8e0d", 0, R"({"command":"start","args":"0"})", "", "application/json", 401},
        {"a viewer's token", ViewerToken, 0, R"({"command":"start","args":"0"})", "", "application/json", 403},
        {"another site's page", OperatorToken, 0, R"({"command":"start","args":"0"})", "http://evil.example",
            "application/json", 403},
        {"an opaque origin", OperatorToken, 0, R"({"command":"start","args":"0"})", "null", "application/json", 403},
        {"this host on another port", OperatorToken, 0, R"({"command":"start","args":"0"})",
            "http://127.0.0.1:1", "application/json", 403},
        {"a form's body", OperatorToken, 0, "command=start&args=0", "", "application/x-www-form-urlencoded", 415},
        {"no board there", OperatorToken, 5, R"({"command":"start","args":"0"})", "", "application/json", 404},
        {"not JSON", OperatorToken, 0, "start 0", "", "application/json", 400},
        {"args not a text", OperatorToken, 0, R"({"command":"start","args":0})", "", "application/json", 400},
        {"a command the board cannot take", OperatorToken, 0, R"({"command":"lap","args":"0 9"})", "",
            "application/json", 422},
        {"a text that would forge a log line", OperatorToken, 0,
            R"({"command":"text","args":"hi\n2020-01-01T00:00:00.000 Command start 0 to board 0 by bob: answered"})",
            "", "application/json", 422},
    };
    for (const auto& c : refused) {
        const auto r = Post(c.token, c.address, c.body, c.origin, c.type);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
    }
    for (const char* text : {"5", "A", "6", "7", "8", "9"}) {
        EXPECT_EQ(Frames(text, '0'), 0) << text;
        EXPECT_EQ(Frames(text, '5'), 0) << text;
    }

    const auto sent = Post(OperatorToken, 0, R"({"command":"start","args":"0"})", Own());
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, 200) << sent->body;
    const auto outcome = nlohmann::json::parse(sent->body);
    EXPECT_EQ(outcome.at("command"), "start 0");
    EXPECT_EQ(outcome.at("outcome"), "answered");
    EXPECT_EQ(outcome.at("answer"), "A");
    EXPECT_EQ(Frames("5", '0'), 1) << "exactly one frame";
    EXPECT_EQ(Frames("5", '3'), 0) << "board 3 is not touched";

    const std::string log = ReadFile(dir.Path("serve.log"));
    EXPECT_NE(log.find("Command start 0 to board 0 by anna: answered"), std::string::npos) << log;
    EXPECT_NE(log.find("Command lap 0 9 to board 0 by anna: refused"), std::string::npos) << log;
    EXPECT_EQ(log.find(OperatorToken), std::string::npos) << "no token in the log";
    EXPECT_EQ(log.find("\n2020-01-01"), std::string::npos) << log;
    EXPECT_NE(log.find("Command text hi\\x0a2020-01-01"), std::string::npos) << log;
}

// Both open pages see both boards and each round; a command shows on both
// within a round of its outcome; a viewer sees who it is.
TEST_F(ServeWebTest, EveryOpenPageSeesEachRoundOfBothBoards)
{
    StartServe();
    EventStream first(port, OperatorToken), second(port, ViewerToken);
    auto bothTemperatures = [](const nlohmann::json& round) {
        const auto* zero = BoardIn(round, 0);
        const auto* three = BoardIn(round, 3);
        return zero && three && zero->at("state").contains("temp") && three->at("state").contains("temp");
    };
    for (EventStream* page : {&first, &second}) {
        const auto round = page->Await(bothTemperatures);
        ASSERT_TRUE(round);
        // A steady board at address A answers 23.00 + A degrees.
        EXPECT_DOUBLE_EQ(BoardIn(*round, 0)->at("state").at("temp").get<double>(), 23.0);
        EXPECT_DOUBLE_EQ(BoardIn(*round, 3)->at("state").at("temp").get<double>(), 26.0);
        EXPECT_EQ(BoardIn(*round, 3)->at("state").at("link"), "up");
    }

    const auto line = Get("/api/line", ViewerToken);
    ASSERT_TRUE(line);
    ASSERT_EQ(line->status, 200);
    const auto j = nlohmann::json::parse(line->body);
    EXPECT_EQ(j.at("user").at("name"), "bob");
    EXPECT_EQ(j.at("user").at("role"), "viewer");
    EXPECT_EQ(j.at("boards").size(), 2u);

    // Any round that began after the round under way when the command ran
    // shows its effect: stopwatch 0 of board 3 running.
    const size_t seen[] = {first.Rounds().size(), second.Rounds().size()};
    const int last = first.Rounds().back().at("round").get<int>();
    const auto sent = Post(OperatorToken, 3, R"({"command":"start","args":"0"})");
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, 200) << sent->body;
    int page = 0;
    for (EventStream* stream : {&first, &second}) {
        SCOPED_TRACE(page);
        const auto later = stream->Await(
            [&](const nlohmann::json& r) { return r.at("round").get<int>() >= last + 2; }, seen[page++]);
        ASSERT_TRUE(later);
        const auto& three = *BoardIn(*later, 3);
        EXPECT_GT(three.at("state").at("stopwatch0").get<double>(), 0.0) << three.dump();
        EXPECT_NE(three.at("commands").back().get<std::string>().find("start 0 by anna: answered"),
            std::string::npos);
        EXPECT_DOUBLE_EQ(BoardIn(*later, 0)->at("state").at("stopwatch0").get<double>(), 0.0);
    }
}

// Seeing needs a token too; the page itself does not, and is sent with the
// headers that keep it to its own script and this server.
TEST_F(ServeWebTest, TheApiNeedsATokenAndThePageComesWithItsGuards)
{
    StartServe();
    const struct {
        std::string path;
        std::string token;
        int status;
    } cases[] = {
        {"/api/line", "", 401},
        {"/api/line", "Bearer-less", 401},
        {"/api/events", "", 401},
        {"/api/line", ViewerToken, 200},
        {"/captions.json", "", 200},
        {"/etc/passwd", "", 404},
        {"/../tokens", "", 404},
    };
    for (const auto& c : cases) {
        const auto r = Get(c.path, c.token);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path << " " << c.token;
        EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    }
    const auto unknown = Get("/api/line", "wrong-token-0000000000");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->get_header_value("WWW-Authenticate"), "Bearer realm=\"merovin\"");
}

// Guessing is slowed: after a few wrong tokens the address waits, even with
// the right one, and is told how long.
TEST_F(ServeWebTest, WrongTokensSlowTheirAddressDown)
{
    StartServe();
    std::vector<int> statuses;
    for (int i = 0; i < 5; ++i) {
        const auto r = Get("/api/line", "wrong-token-000000000" + std::to_string(i));
        ASSERT_TRUE(r);
        statuses.push_back(r->status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401, 401, 429}));
    const auto right = Get("/api/line", OperatorToken);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 429);
    EXPECT_FALSE(right->get_header_value("Retry-After").empty());
}

// A missing token file is made, the operator's alone, with a token that
// works and is never printed; one that others may read, or that is
// malformed, stops serve before it listens, saying why without the tokens.
TEST_F(ServeWebTest, TheTokenFileIsMadeWhenMissingAndRefusedWhenUnsafe)
{
    ASSERT_EQ(::unlink(dir.Path("tokens").c_str()), 0);
    StartServe();
    struct stat st {};
    ASSERT_EQ(::stat(dir.Path("tokens").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string made = ReadFile(dir.Path("tokens"));
    const size_t at = made.find("\noperator operator ");
    ASSERT_NE(at, std::string::npos) << made;
    const std::string token = made.substr(at + 19, made.find('\n', at + 1) - at - 19);
    EXPECT_EQ(token.size(), 64u);
    const auto r = Get("/api/line", token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(nlohmann::json::parse(r->body).at("user").at("role"), "operator");
    EXPECT_NE(said.find(dir.Path("tokens")), std::string::npos) << said;
    EXPECT_EQ(said.find(token), std::string::npos) << "the token is not printed";
    serve->Signal(SIGTERM);
    EXPECT_EQ(serve->Wait(5000ms), 0);

    const struct {
        const char* what;
        std::string text;
        mode_t mode;
        const char* said;
    } unsafe[] = {
        {"others may read it", "anna operator " + OperatorToken + "\n", 0640, "others may read or write it"},
        {"an unknown role", "anna operator " + OperatorToken + "\nbob admin " + ViewerToken + "\n", 0600,
            "line 2: the role is viewer or operator"},
        {"a short token", "anna operator short\n", 0600, "line 1: a token is 16 to 256"},
        {"only comments", "# nobody yet\n", 0600, "no token in it"},
    };
    for (const auto& c : unsafe) {
        SCOPED_TRACE(c.what);
        WriteTokens(c.text, c.mode);
        const std::vector<std::string> args = ServeArgs();
        const ProgramResult run = RunProgram(args[0], {args.begin() + 1, args.end()}, 10000);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(OperatorToken), std::string::npos);
        EXPECT_EQ(run.err.find(ViewerToken), std::string::npos);
        EXPECT_FALSE(ListensOnLoopback(port));
    }
}

// Pages beyond the limit are turned away, so that commands still find a
// free thread; a page that goes gives its place back.
TEST_F(ServeWebTest, TooManyOpenPagesAreTurnedAwayUntilOneCloses)
{
    StartServe();
    std::vector<std::unique_ptr<EventStream>> pages;
    for (int i = 0; i < 64; ++i)
        pages.push_back(std::make_unique<EventStream>(port, ViewerToken));
    for (auto& page : pages)
        ASSERT_TRUE(page->Await([](const nlohmann::json&) { return true; }));
    const auto refused = Get("/api/events", ViewerToken);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    const auto sent = Post(OperatorToken, 0, R"({"command":"reset","args":"1"})");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200) << "a command still goes through";

    // A new page is admitted when its stream begins with a round.
    auto admitted = [&] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(5, 0);
        bool round = false;
        c.Get("/api/events", {{"Authorization", "Bearer " + ViewerToken}}, [&](const char* data, size_t size) {
            round = std::string(data, size).rfind("event: round", 0) == 0;
            return false;
        });
        return round;
    };
    EXPECT_FALSE(admitted());
    pages.pop_back();
    // The server lets go of the closed page's stream when a round's write to
    // it fails: try again after each round an open page sees.
    bool again = false;
    for (size_t seen = pages[0]->Rounds().size(), tries = 0; !again && tries < 20; ++tries, ++seen) {
        again = admitted();
        if (!again && !pages[0]->Await([](const nlohmann::json&) { return true; }, seen))
            break;
    }
    EXPECT_TRUE(again) << "the closed page's place is free again";
}

// A port another program listens on is not shared, even when that program
// allowed sharing (SO_REUSEPORT): serve says so and ends.
TEST_F(ServeWebTest, APortInUseIsNotShared)
{
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    const int yes = 1;
    ASSERT_EQ(::setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes), 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(other, 4), 0);
    const std::vector<std::string> args = ServeArgs();
    const ProgramResult run = RunProgram(args[0], {args.begin() + 1, args.end()}, 10000);
    ::close(other);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use"),
        std::string::npos)
        << run.err;
}

// SIGTERM with pages open: their streams end, and so does serve, at once.
TEST_F(ServeWebTest, TheEndClosesThePagesStreams)
{
    StartServe();
    EventStream page(port, ViewerToken);
    ASSERT_TRUE(page.Await([](const nlohmann::json& r) { return r.at("round").get<int>() >= 1; }));
    serve->Signal(SIGTERM);
    EXPECT_EQ(serve->Wait(5000ms), 0);
    EXPECT_TRUE(page.AwaitEnd());
}

}  // namespace
