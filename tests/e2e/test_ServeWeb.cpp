// merovin-cli serve --http with two simulated boards on one line, through
// its JSON API: who may see and who may send, the rounds pushed to every
// open page, the token file, and the end with pages still open.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "HttpClient.h"
#include "DisplayTexts.h"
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

// A page's event stream, read on a thread of its own: every round it has had,
// kept as it came and read as JSON only when the test looks at it (a hundred
// pages that each parsed every round would starve the programs under test).
class EventStream {
public:
    EventStream(int port, const std::string& token, const std::string& from = "127.0.0.1")
        : reader_([this, port, token, from] {
            std::string pending;
            HttpStream(port, "/api/events", {{"Authorization", "Bearer " + token}}, [&](const std::string& piece) {
                pending += piece;
                for (size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
                    const std::string event = pending.substr(0, end);
                    pending.erase(0, end + 2);
                    const size_t data = event.find("data: ");
                    if (event.rfind("event: round\n", 0) == 0 && data != std::string::npos) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        rounds_.push_back(event.substr(data + 6));
                        changed_.notify_all();
                    }
                }
                return !stop_;
            }, stop_, from);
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
    size_t RoundCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return rounds_.size();
    }
    nlohmann::json LastRound()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return nlohmann::json::parse(rounds_.back());
    }
    // The first round from index `from` on for which wanted holds, within 10 s.
    std::optional<nlohmann::json> Await(const std::function<bool(const nlohmann::json&)>& wanted, size_t from = 0)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<nlohmann::json> found;
        changed_.wait_for(lock, 10s, [&] {
            for (; from < rounds_.size() && !found; ++from)
                if (const auto round = nlohmann::json::parse(rounds_[from]); wanted(round))
                    found = round;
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
    std::vector<std::string> rounds_;  // each round's JSON text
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

    std::optional<HttpReply> Post(const std::string& token, int address, const std::string& body,
        const std::string& origin = "", const std::string& type = "application/json")
    {
        HttpHeaders h{{"Content-Type", type}};
        if (!token.empty())
            h.emplace_back("Authorization", "Bearer " + token);
        if (!origin.empty())
            h.emplace_back("Origin", origin);
        return HttpCall(port, "POST", "/api/boards/" + std::to_string(address) + "/commands", h, body);
    }

    std::optional<HttpReply> Get(const std::string& path, const std::string& token)
    {
        HttpHeaders h;
        if (!token.empty())
            h.emplace_back("Authorization", "Bearer " + token);
        return HttpCall(port, "GET", path, h);
    }

    std::string Own() const { return "http://127.0.0.1:" + std::to_string(port); }

    // 64 pages, the viewer's, from four addresses (PREFIX1 to PREFIX4: each
    // address has its own cap of connections), once each has had a round.
    // count pages, from four addresses (a prefix "127.0.1.") or one.
    std::vector<std::unique_ptr<EventStream>> OpenPages(const std::string& from, int count = 64)
    {
        std::vector<std::unique_ptr<EventStream>> pages;
        for (int i = 0; i < count; ++i)
            pages.push_back(std::make_unique<EventStream>(
                port, ViewerToken, from.back() == '.' ? from + std::to_string(1 + i % 4) : from));
        for (auto& page : pages)
            EXPECT_TRUE(page->Await([](const nlohmann::json&) { return true; }));
        return pages;
    }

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
        {"an unknown token", "op-3f9a1c7e5b2d4a6f8e0d", 0, R"({"command":"start","args":"0"})", "", "application/json",
            401},
        {"a viewer's token", ViewerToken, 0, R"({"command":"start","args":"0"})", "", "application/json", 403},
        {"another site's page", OperatorToken, 0, R"({"command":"start","args":"0"})", "http://evil.example",
            "application/json", 403},
        {"an opaque origin", OperatorToken, 0, R"({"command":"start","args":"0"})", "null", "application/json", 403},
        {"this host on another port", OperatorToken, 0, R"({"command":"start","args":"0"})", "http://127.0.0.1:1",
            "application/json", 403},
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
    const auto letter = HttpCall(port, "POST", "/api/boards/a/commands",
        {{"Authorization", "Bearer " + OperatorToken}, {"Content-Type", "application/json"}},
        R"({"command":"start","args":"0"})");
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->status, 404) << "a board's address is a digit";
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
    const size_t seen[] = {first.RoundCount(), second.RoundCount()};
    const int last = first.LastRound().at("round").get<int>();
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
        EXPECT_NE(three.at("commands").back().get<std::string>().find("start 0 by anna: answered"), std::string::npos);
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
        EXPECT_NE(r->Header("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
        EXPECT_EQ(r->Header("X-Content-Type-Options"), "nosniff");
    }
    const auto unknown = Get("/api/line", "wrong-token-0000000000");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->Header("WWW-Authenticate"), "Bearer realm=\"merovin\"");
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
    EXPECT_FALSE(right->Header("Retry-After").empty());
}

// A missing token file is made, the operator's alone, with a token that
// works and is never printed; one that others may read, or that is
// malformed, stops serve before it listens, saying why without the tokens.
TEST_F(ServeWebTest, TheTokenFileIsMadeWhenMissingAndRefusedWhenUnsafe)
{
    ASSERT_EQ(::unlink(dir.Path("tokens").c_str()), 0);
    StartServe();
    struct stat st { };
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

// serve's cap on open pages' event streams.
constexpr int StreamsMax = 128;

// Pages beyond the limit are turned away, so that commands still find room;
// a page that goes gives its place back.
TEST_F(ServeWebTest, TooManyOpenPagesAreTurnedAwayUntilOneCloses)
{
    StartServe();
    auto pages = OpenPages("127.0.1.", StreamsMax);
    const auto refused = Get("/api/events", ViewerToken);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_FALSE(refused->Header("Retry-After").empty());
    const auto sent = Post(OperatorToken, 0, R"({"command":"reset","args":"1"})");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200) << "a command still goes through";

    // A new page is admitted when its stream begins with a round.
    auto admitted = [&] {
        bool round = false;
        const std::atomic<bool> stop{false};
        HttpStream(port, "/api/events", {{"Authorization", "Bearer " + ViewerToken}}, [&](const std::string& piece) {
            round = piece.rfind("event: round", 0) == 0;
            return false;
        }, stop);
        return round;
    };
    EXPECT_FALSE(admitted());
    pages.pop_back();
    // The server lets go of the closed page's stream when a round's write to
    // it fails: try again after each round an open page sees.
    bool again = false;
    for (size_t seen = pages[0]->RoundCount(), tries = 0; !again && tries < 20; ++tries, ++seen) {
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

// Czech display texts from a page reach the board in Windows-1250, as iconv
// encodes them; texts the board cannot show send nothing and are refused
// with the character named. A body that is not UTF-8 is no JSON and is
// refused before it is read as a command.
TEST_F(ServeWebTest, DisplayTextsTravelInWindows1250AndWhatCannotBeShownIsRefused)
{
    StartServe();
    for (const std::string& text : CzechTexts) {
        SCOPED_TRACE(text);
        const auto r = Post(OperatorToken, 3, nlohmann::json{{"command", "text"}, {"args", text}}.dump(), Own());
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        const auto outcome = nlohmann::json::parse(r->body);
        EXPECT_EQ(outcome.at("command"), "text " + text);
        EXPECT_EQ(outcome.at("outcome"), "answered");
        EXPECT_TRUE(LastTextIsWindows1250(*board, text, '3', true));
    }
    const auto sent = TextFrames(*board, '3');
    EXPECT_EQ(sent.size(), CzechTexts.size());
    for (const UnshowableText& u : UnshowableTexts) {
        SCOPED_TRACE(u.what);
        const bool utf8 = nlohmann::json::accept("\"" + u.text + "\"");
        const std::string body = R"({"command":"text","args":")" + u.text + "\"}";
        const auto r = Post(OperatorToken, 3, body, Own());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, utf8 ? 422 : 400) << r->body;
        if (utf8) {
            const auto outcome = nlohmann::json::parse(r->body);
            EXPECT_EQ(outcome.at("outcome"), "refused");
            EXPECT_NE(outcome.at("reason").get<std::string>().find(u.named), std::string::npos) << r->body;
        }
    }
    EXPECT_EQ(TextFrames(*board, '3'), sent) << "nothing sent";
}

}  // namespace

namespace {

// Bad input at the door: raw heads a proxy and serve could read differently,
// or that ask for more than serve takes, each refused with its status and
// never acted on; a well-formed command after them goes out once.
TEST_F(ServeWebTest, BadRequestsAreRefusedAtTheDoorAndNeverActedOn)
{
    StartServe();
    const std::string command = R"({"command":"start","args":"0"})";  // 30 bytes
    ASSERT_EQ(command.size(), 30u);
    auto head = [&](const std::string& extra) {
        return "POST /api/boards/0/commands HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
            + "\r\nAuthorization: Bearer " + OperatorToken + "\r\nContent-Type: application/json\r\n" + extra
            + "\r\n";
    };
    const std::string length = "Content-Length: 30\r\n";
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    const std::string chunk = "1e\r\n" + command + "\r\n";
    const struct {
        const char* what;
        std::string bytes;
        int status;
    } cases[] = {
        {"two lengths, 30 and 5", head("Content-Length: 30\r\nContent-Length: 5\r\n") + command, 400},
        {"two lengths, 5 and 30", head("Content-Length: 5\r\nContent-Length: 30\r\n") + command, 400},
        {"a length and a transfer coding", head(length + chunked) + chunk + "0\r\n\r\n", 400},
        {"a transfer coding and a length", head(chunked + length) + chunk + "0\r\n\r\n", 400},
        {"a chunked body", head(chunked) + chunk + "0\r\n\r\n", 411},
        {"a chunked body without its end", head(chunked) + chunk, 411},
        {"a NUL in a header line", head(length + std::string("X-Note: a\0b\r\n", 13)) + command, 400},
        {"a bare CR in a header line", head(length + "X-Note: a\rb\r\n") + command, 400},
        {"a control byte in a header line", head(length + "X-Note: a\x01" "b\r\n") + command, 400},
        {"a folded header line", head(length + "X-Note: a\r\n b\r\n") + command, 400},
        {"bare LF line ends", "POST /api/boards/0/commands HTTP/1.1\nHost: x\nAuthorization: Bearer " + OperatorToken
                + "\nContent-Type: application/json\n" + length.substr(0, 18) + "\n\n" + command, 400},
        // Lines shorter than the form making up for longer ones in the head's length.
        {"a bare LF made up for by two blanks after a colon", head(length + "X-Note: a\nX-Other:  b\r\n") + command,
            400},
        {"a NUL's tail made up for by colons without a blank",
            head(length + std::string("X-Note: a\0zz\r\n", 14) + "A:b\r\nB:c\r\nD:e\r\n") + command, 400},
        {"two spaces in the request line made up for by a bare LF blank line",
            "POST " + head(length).substr(4, head(length).size() - 6) + "\n" + command, 400},
        {"a control byte in the method", "P\x01ST" + head(length).substr(4) + command, 400},
        {"an oversized head", head(length + "X-Pad: " + std::string(40000, 'a') + "\r\n") + command, 431},
        {"an oversized body", head("Content-Length: 5000\r\n") + std::string(5000, ' '), 413},
        {"a length shorter than the body", head("Content-Length: 5\r\n") + command, 400},
        {"another protocol's first line", "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n", 400},
        {"HTTP/2's preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505},
    };
    // A body shorter than its length is waited for until the request's
    // deadline (10 s from the connection), then the connection is closed
    // unanswered: run alongside the rest.
    auto unfinished = std::async(std::launch::async, [&] {
        return HttpRaw(port, head("Content-Length: 60\r\n") + command, 15000ms, true);
    });
    for (const auto& c : cases) {
        const RawExchange x = HttpRaw(port, c.bytes, 5000ms);
        EXPECT_EQ(FirstStatus(x.received), c.status) << c.what << ": " << x.received.substr(0, 200);
        EXPECT_TRUE(x.closed) << c.what;
    }
    const RawExchange late = unfinished.get();
    EXPECT_TRUE(late.closed) << "a length longer than the body";
    EXPECT_EQ(late.received, "") << "a length longer than the body";
    EXPECT_EQ(Frames("5", '0'), 0) << "no refused command reached the line";

    const RawExchange sent = HttpRaw(port, head(length + "Connection: close\r\n") + command, 10000ms);
    EXPECT_EQ(FirstStatus(sent.received), 200) << sent.received;
    EXPECT_EQ(Frames("5", '0'), 1) << "the well-formed command went out once";
}

}  // namespace

namespace {

// HTTPS from serve itself, with a certificate the test makes: the page and
// the API over it, with Strict-Transport-Security; a command from the
// page's https origin sends one frame, and the http origin is foreign. A
// key file that others may read stops serve before it listens, unread.
TEST_F(ServeWebTest, HttpsServesThePageAndTheApiAndRefusesAKeyOthersMayRead)
{
    const std::string cert = dir.Path("cert.pem"), key = dir.Path("key.pem");
    const ProgramResult made = RunProgram("/usr/bin/openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out",
            cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    std::vector<std::string> args = ServeArgs();
    args.insert(args.end() - 1, {"--http-cert", cert, "--http-key", key});
    serve = std::make_unique<ChildProcess>(args, ChildProcess::StderrWithStdout{});
    ASSERT_TRUE(serve->ok());
    while (said.find("browser console at https://") == std::string::npos) {
        const auto line = serve->Line(10000ms);
        ASSERT_TRUE(line) << said;
        said += *line + "\n";
    }
    const std::string site = "https://127.0.0.1:" + std::to_string(port);
    // curl -i: the status line and headers, then the body.
    auto curl = [&](std::vector<std::string> more) {
        std::vector<std::string> a = {"-sS", "-i", "--max-time", "30", "--cacert", cert};
        a.insert(a.end(), more.begin(), more.end());
        return RunProgram("/usr/bin/curl", a, 40000);
    };
    const ProgramResult page = curl({site + "/"});
    EXPECT_EQ(FirstStatus(page.out), 200) << page.err;
    EXPECT_NE(page.out.find("Strict-Transport-Security: max-age="), std::string::npos) << page.out.substr(0, 800);
    EXPECT_NE(page.out.find("<!DOCTYPE html>"), std::string::npos);
    const ProgramResult line = curl({"-H", "Authorization: Bearer " + ViewerToken, site + "/api/line"});
    EXPECT_EQ(FirstStatus(line.out), 200) << line.err;
    EXPECT_NE(line.out.find("\"role\": \"viewer\""), std::string::npos) << line.out;

    const std::string command = R"({"command":"start","args":"0"})";
    auto post = [&](const std::string& origin) {
        return curl({"-H", "Authorization: Bearer " + OperatorToken, "-H", "Content-Type: application/json", "-H",
            "Origin: " + origin, "--data-binary", command, site + "/api/boards/0/commands"});
    };
    const ProgramResult foreign = post("http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(FirstStatus(foreign.out), 403) << foreign.out;
    const ProgramResult sent = post(site);
    EXPECT_EQ(FirstStatus(sent.out), 200) << sent.out << sent.err;
    EXPECT_NE(sent.out.find("\"outcome\": \"answered\""), std::string::npos) << sent.out;
    EXPECT_EQ(Frames("5", '0'), 1) << "exactly one frame";
    const RawExchange plain = HttpRaw(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 5000ms);
    EXPECT_NE(FirstStatus(plain.received), 200) << "no page over plain HTTP on the HTTPS port";
    serve->Signal(SIGTERM);
    EXPECT_EQ(serve->Wait(5000ms), 0);

    ASSERT_EQ(::chmod(key.c_str(), 0640), 0);
    const std::string keyText = ReadFile(key);
    const ProgramResult run = RunProgram(args[0], {args.begin() + 1, args.end()}, 10000);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the browser console's key file is refused"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("others may read or write it"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(keyText.substr(30, 40)), std::string::npos) << "the key is not printed";
    EXPECT_FALSE(ListensOnLoopback(port));
}

}  // namespace

namespace {

// Connections that send their heads one byte a second.
class SlowHeads {
public:
    // count connections, spread evenly over the addresses.
    SlowHeads(int port, int count, const std::vector<std::string>& from)
    {
        for (int i = 0; i < count; ++i)
            fds_.push_back(LoopbackConnect(port, from[size_t(i) % from.size()]));
        closedAt_.assign(fds_.size(), -1);
        start_ = Clock::now();
    }
    ~SlowHeads()
    {
        for (const int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    bool AllConnected() const { return std::find(fds_.begin(), fds_.end(), -1) == fds_.end(); }
    // Sends the next byte on each open connection, then notes those the server closed.
    void Drip()
    {
        const std::string head = "GET /api/line HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer x\r\n\r\n";
        const char next = head[size_t(step_++) % head.size()];
        for (size_t i = 0; i < fds_.size(); ++i)
            if (closedAt_[i] < 0)
                (void)::send(fds_[i], &next, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        Note();
    }
    void Note()
    {
        const double now = std::chrono::duration<double>(Clock::now() - start_).count();
        for (size_t i = 0; i < fds_.size(); ++i) {
            if (closedAt_[i] >= 0)
                continue;
            char b;
            const ssize_t n = ::recv(fds_[i], &b, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                closedAt_[i] = now;
        }
    }
    int Open() const { return int(std::count(closedAt_.begin(), closedAt_.end(), -1.0)); }

private:
    std::vector<int> fds_;
    std::vector<double> closedAt_;  // seconds from the start; -1 while open
    Clock::time_point start_;
    int step_ = 0;
};

// A hundred pages open from one address (a hall's screen with many tabs, or
// everyone behind a proxy) hold streams, which count against the streams'
// cap and not against the address's: its operator's look and command are
// answered within a second. An address that holds its cap of plain
// connections is answered 503 with Retry-After, not reset.
TEST_F(ServeWebTest, PagesFromOneAddressLockNobodyOutOfItAndACapIsAnswered)
{
    StartServe();
    const auto pages = OpenPages("127.0.0.1", 100);
    const auto line = HttpCall(port, "GET", "/api/line", {{"Authorization", "Bearer " + OperatorToken}}, "", 1000ms);
    ASSERT_TRUE(line) << "GET /api/line answered within 1 s";
    EXPECT_EQ(line->status, 200);
    const auto sent = HttpCall(port, "POST", "/api/boards/0/commands",
        {{"Authorization", "Bearer " + OperatorToken}, {"Content-Type", "application/json"}},
        R"({"command":"start","args":"0"})", 1000ms);
    ASSERT_TRUE(sent) << "the command answered within 1 s";
    EXPECT_EQ(sent->status, 200) << sent->body;

    std::vector<int> idle;
    for (int i = 0; i < 32; ++i)
        idle.push_back(LoopbackConnect(port, "127.0.0.5"));
    const auto past = HttpCall(port, "GET", "/api/line", {{"Authorization", "Bearer " + OperatorToken}}, "", 5000ms,
        "127.0.0.5");
    ASSERT_TRUE(past) << "answered, not reset";
    EXPECT_EQ(past->status, 503);
    EXPECT_FALSE(past->Header("Retry-After").empty());
    for (const int fd : idle)
        ::close(fd);
}

// 1000 connections from 8 addresses send their heads a byte a second, and 64
// pages hold their event streams: past the per-address cap of 32 a
// connection has two seconds for the head a 503 would answer, so all but 32
// of each address's are soon closed; the operator's look and command from
// 127.0.0.1 are answered within a second all the while, and once the head's
// deadline (10 s) has passed the slow connections are closed.
TEST_F(ServeWebTest, SlowHeadsLockNobodyOutAndAreClosedAtTheirDeadline)
{
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GE(files.rlim_cur, 1200u) << "room for the test's own connections";
    StartServe();
    const auto pages = OpenPages("127.0.2.");

    std::vector<std::string> from;
    for (int a = 2; a <= 9; ++a)
        from.push_back("127.0.0." + std::to_string(a));
    SlowHeads slow(port, 1000, from);
    ASSERT_TRUE(slow.AllConnected());
    const auto began = Clock::now();
    slow.Drip();
    int turns = 0;
    for (; Clock::now() - began < 5s; ++turns) {
        std::this_thread::sleep_for(1s);
        slow.Drip();
        // The operator, each within a second while the slow heads hang.
        const auto line = HttpCall(port, "GET", "/api/line", {{"Authorization", "Bearer " + OperatorToken}}, "", 1000ms);
        ASSERT_TRUE(line) << "GET /api/line answered within 1 s, turn " << turns;
        EXPECT_EQ(line->status, 200);
        const auto sent = HttpCall(port, "POST", "/api/boards/0/commands",
            {{"Authorization", "Bearer " + OperatorToken}, {"Content-Type", "application/json"}},
            R"({"command":"start","args":"0"})", 1000ms);
        ASSERT_TRUE(sent) << "the command answered within 1 s, turn " << turns;
        EXPECT_EQ(sent->status, 200) << sent->body;
    }
    EXPECT_EQ(slow.Open(), 8 * 32) << "each address holds 32 connections; the rest were closed at their shorter deadline";
    EXPECT_EQ(Frames("5", '0'), turns) << "each command went out once";

    while (slow.Open() > 0 && Clock::now() - began < 14s) {
        std::this_thread::sleep_for(1s);
        slow.Drip();
    }
    EXPECT_EQ(slow.Open(), 0) << "every slow head closed after its deadline";
    EXPECT_GE(Clock::now() - began, 9s) << "and not before it";
    const size_t seen = pages[0]->RoundCount();
    EXPECT_TRUE(pages[0]->Await([](const nlohmann::json&) { return true; }, seen)) << "the pages still see rounds";
}

}  // namespace
