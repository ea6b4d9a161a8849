// merovin-cli serve with two boards on one line and a real broker (Debian's
// mosquitto on a loopback port, with users and an ACL): what it publishes,
// the commands it carries out and those it refuses, a broker that crashes
// and comes back, and the end.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <csignal>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "DisplayTexts.h"
#include "HttpClient.h"
#include "MqttBroker.h"
#include "ProgramRun.h"
#include "Ser2net.h"  // FreeLoopbackPort
#include "ServedLine.h"
#include "Simulator.h"
#include "TempDir.h"
#include "transport/MqttClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const MqttBroker::User Service{"hall", "service-secret"};
const MqttBroker::User Operator{"operator", "operator-secret"};
const MqttBroker::User Viewer{"viewer", "viewer-secret"};

// serve writes the boards' topics; an operator may also command; a viewer
// only reads.
const char* const Acl = "user hall\n"
                        "topic readwrite site/#\n"
                        "user operator\n"
                        "topic read site/#\n"
                        "topic write site/line/+/set/#\n"
                        "user viewer\n"
                        "topic read site/#\n";

class ServeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!MqttBroker::Installed())
            GTEST_SKIP() << "mosquitto (Debian package mosquitto) is not installed";
        ASSERT_EQ(::mkdir(dir.Path("broker").c_str(), 0700), 0);
        broker
            = std::make_unique<MqttBroker>(dir.Path("broker"), MqttBroker::Options{{Service, Operator, Viewer}, Acl});
        ASSERT_TRUE(broker->Start());
        board = StartServedLine();
        WriteFile(dir.Path("password"), Service.password + "\n");
        ASSERT_EQ(::chmod(dir.Path("password").c_str(), 0600), 0);
    }

    // serve with the password file; withUser: and --mqtt-user; more: options
    // of other doors. What it says goes to the test's standard error, or to
    // the file named.
    void StartServe(bool withUser = true, const std::string& said = {}, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args{BuiltProgram("merovin-cli"), "--settings", dir.Path("none.ini"), "--port",
            board->DevicePath(), "--addresses", "0,3", "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker->Port()),
            "--mqtt-password-file", dir.Path("password"), "--topic", "site/line", "--discovery-prefix", "", "--log",
            dir.Path("serve.log")};
        if (withUser)
            args.insert(args.end(), {"--mqtt-user", Service.name});
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("serve");
        serve = std::make_unique<ChildProcess>(args, said);
        ASSERT_TRUE(serve->ok());
    }

    // A client of the broker, subscribed to everything under site/, with
    // every message it has had.
    struct Inbox {
        std::unique_ptr<platform::MqttClient> client;
        std::vector<platform::MqttMessage> had;
        bool connected = false;  // it has had its Connected event
        platform::MqttClient* operator->() { return client.get(); }
    };
    Inbox Client(const MqttBroker::User& user)
    {
        platform::MqttSettings s;
        s.host = "127.0.0.1";
        s.port = broker->Port();
        s.user = user.name;
        s.password = user.password;
        Inbox in{std::make_unique<platform::MqttClient>(s), {}};
        EXPECT_TRUE(in.client->Start().Ok());
        EXPECT_TRUE(in.client->Subscribe("site/#").Ok());
        return in;
    }

    // Waits on the client's descriptor until it has news, and takes it;
    // false once the time is up.
    static bool TakeNews(Inbox& in, Clock::time_point end)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{in->WakeFd(), POLLIN, 0};
        ::poll(&p, 1, int(left));
        for (const auto& e : in->TakeEvents()) {
            if (e.kind == platform::MqttEvent::Kind::Message)
                in.had.push_back(e.message);
            in.connected = in.connected || e.kind == platform::MqttEvent::Kind::Connected;
        }
        return true;
    }

    bool AwaitConnected(Inbox& in)
    {
        const auto end = Clock::now() + 5s;
        while (!in.connected && TakeNews(in, end)) { }
        return in.connected;
    }

    // The first message that matches among those had from index `since` on,
    // or coming within the time.
    std::optional<platform::MqttMessage> Await(Inbox& in,
        const std::function<bool(const platform::MqttMessage&)>& wanted, std::chrono::milliseconds within = 5000ms,
        size_t since = 0)
    {
        const auto end = Clock::now() + within;
        for (size_t i = since;; ++i) {
            while (i >= in.had.size())
                if (!TakeNews(in, end))
                    return std::nullopt;
            if (wanted(in.had[i]))
                return in.had[i];
        }
    }
    // The index of the first message on the topic from `since` on, within the time.
    std::optional<size_t> AwaitIndex(Inbox& in, const std::string& topic, size_t since = 0)
    {
        if (!Await(
                in, [&](const platform::MqttMessage& m) { return m.topic == topic; }, 5000ms, since))
            return std::nullopt;
        for (size_t i = since; i < in.had.size(); ++i)
            if (in.had[i].topic == topic)
                return i;
        return std::nullopt;
    }
    std::optional<platform::MqttMessage> AwaitTopic(
        Inbox& in, const std::string& topic, std::chrono::milliseconds within = 5000ms, size_t since = 0)
    {
        return Await(
            in, [&](const platform::MqttMessage& m) { return m.topic == topic; }, within, since);
    }

    // Frames of a text sent to an address, from the index from on.
    int Frames(const std::string& text, char address, size_t from = 0) const
    {
        return FramesTo(*board, text, address, from);
    }

    TempDir dir;
    std::unique_ptr<MqttBroker> broker;
    std::unique_ptr<sim::Simulator> board;
    std::unique_ptr<ChildProcess> serve;
};

// Each board's retained state is what the simulator holds; an allowed
// command reaches the line once, before the next query, and is answered;
// a viewer's and a malformed one change nothing on the line; SIGTERM says
// offline and ends the service.
TEST_F(ServeTest, PublishesBothBoardsAndCarriesOutOnlyAllowedWellFormedCommands)
{
    auto watcher = Client(Operator);
    StartServe();
    for (const int address : {0, 3}) {
        SCOPED_TRACE(address);
        const std::string topic = "site/line/" + std::to_string(address) + "/state";
        const auto state = Await(watcher, [&](const platform::MqttMessage& m) {
            return m.topic == topic && m.payload.find("\"temp\"") != std::string::npos;
        });
        ASSERT_TRUE(state);
        const nlohmann::json j = nlohmann::json::parse(state->payload);
        // A steady board at address A answers 23.00 + A degrees.
        EXPECT_DOUBLE_EQ(j.at("temp").get<double>(), 23.0 + address);
        EXPECT_EQ(j.at("link"), "up");
        EXPECT_TRUE(j.contains("inputs0") && j.contains("lap13") && j.contains("clock")) << j.dump();
    }
    // Retained: a client that comes later gets them at once.
    auto late = Client(Viewer);
    const auto available = AwaitTopic(late, "site/line/3/availability");
    ASSERT_TRUE(available);
    EXPECT_EQ(available->payload, "online");
    EXPECT_TRUE(available->retained);

    // An operator's "start 0" to board 3, with an MQTT 5 response topic.
    size_t before = board->RecordedFrames().size();
    ASSERT_TRUE(
        PublishRequest(broker->Port(), Operator, "site/line/3/set/start", "0", "site/line/replies/op", "req-1"));
    const auto reply = AwaitTopic(watcher, "site/line/replies/op");
    ASSERT_TRUE(reply) << "answered on the request's response topic";
    EXPECT_EQ(reply->correlationData, "req-1");
    const nlohmann::json answered = nlohmann::json::parse(reply->payload);
    EXPECT_EQ(answered.at("command"), "start 0");
    EXPECT_EQ(answered.at("outcome"), "answered");
    EXPECT_EQ(answered.at("answer"), "A");
    EXPECT_LT(answered.at("seconds").get<double>(), 5.0) << "from the request to its answer";
    const auto frames = board->RecordedFrames();
    int starts = 0;
    size_t at = 0;
    for (size_t i = before; i < frames.size(); ++i)
        if (frames[i].frame.text == "5" && frames[i].frame.address == '3')
            ++starts, at = i;
    EXPECT_EQ(starts, 1) << "exactly one frame";
    // One exchange under way when the command came, and one that may have
    // begun while the broker passed it on: no more go out before it.
    EXPECT_LE(at - before, 2u);
    EXPECT_EQ(Frames("5", '0'), 0) << "board 0 is not touched";

    // A viewer's command goes nowhere; a malformed one is refused with its reason.
    before = board->RecordedFrames().size();
    // The broker may acknowledge the viewer's request as refused or drop it silently.
    (void)PublishRequest(broker->Port(), Viewer, "site/line/0/set/start", "1", "site/line/0/viewer", "v");
    ASSERT_TRUE(watcher->Publish("site/line/0/set/lap", "0 9", false).Ok());
    const auto refused = AwaitTopic(watcher, "site/line/0/result");
    ASSERT_TRUE(refused);
    const nlohmann::json r = nlohmann::json::parse(refused->payload);
    EXPECT_EQ(r.at("command"), "lap 0 9");
    EXPECT_EQ(r.at("outcome"), "refused");
    EXPECT_NE(r.at("reason").get<std::string>().find("lap"), std::string::npos) << r.dump();
    ASSERT_TRUE(AwaitTopic(watcher, "site/line/0/state", 5000ms, watcher.had.size()));  // a round later
    for (const char* text : {"A", "6", "7", "8", "9"})
        EXPECT_EQ(Frames(text, '0', before), 0) << text;

    serve->Signal(SIGTERM);
    const auto offline = Await(watcher,
        [](const platform::MqttMessage& m) { return m.topic == "site/line/status" && m.payload == "offline"; });
    EXPECT_TRUE(offline);
    EXPECT_EQ(serve->Wait(2000ms), 0);
}

long RssKib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// An operator's script floods the line with 2000 commands: polling goes on
// with at most one command between two queries, no more than the bound
// ever waits (the rest are refused as busy at once), every command that
// went out was answered, and serve's memory stays where it was.
TEST_F(ServeTest, AFloodOfCommandsLeavesPollingItsTurnAndIsBounded)
{
    auto watcher = Client(Operator);
    StartServe();
    ASSERT_TRUE(AwaitTopic(watcher, "site/line/3/state"));
    const long rssBefore = RssKib(serve->Pid());
    const size_t before = board->RecordedFrames().size();
    constexpr int Flood = 2000;
    for (int i = 0; i < Flood; ++i)
        ASSERT_TRUE(watcher->Publish("site/line/0/set/out0", std::to_string(i), false, {}, 0).Ok());
    // serve's log says how each ended (the broker may drop some of the
    // results on their way to a client this slow to read them): every
    // command it had, until no more come for two seconds.
    std::map<std::string, int> outcomes;
    int had = 0;
    for (auto quiet = Clock::now() + 2s; Clock::now() < quiet && had < Flood;) {
        std::this_thread::sleep_for(100ms);
        outcomes.clear();
        int lines = 0;
        std::ifstream log(dir.Path("serve.log"));
        for (std::string line; std::getline(log, line);) {
            const size_t at = line.find("Command out0 ");
            if (at == std::string::npos)
                continue;
            ++lines;
            ++outcomes[line.substr(line.rfind(": ") + 2, line.find(' ', line.rfind(": ") + 2) - line.rfind(": ") - 2)];
        }
        if (lines > had)
            quiet = Clock::now() + 2s;
        had = lines;
    }
    EXPECT_GT(had, 0);
    EXPECT_GT(outcomes["busy"], 0) << "past the bound, refused at once";
    EXPECT_EQ(outcomes["answered"] + outcomes["busy"] + outcomes["expired"], had);

    const auto frames = board->RecordedFrames();
    int commands = 0, queries = 0, run = 0, longestRun = 0;
    for (size_t i = before; i < frames.size(); ++i) {
        if (frames[i].frame.text.rfind("L", 0) == 0) {
            ++commands;
            longestRun = std::max(longestRun, ++run);
        } else {
            ++queries;
            run = 0;
        }
    }
    EXPECT_EQ(commands, outcomes["answered"]) << "only the answered ones went out";
    EXPECT_LE(longestRun, 1) << "never two commands between two queries";
    EXPECT_GE(queries + 1, commands) << "polling keeps its turn";
#ifndef __SANITIZE_ADDRESS__
    // (AddressSanitizer keeps freed memory aside to catch its use, so the
    // resident size says nothing of what serve holds under it.)
    const long rssAfter = RssKib(serve->Pid());
    EXPECT_LT(rssAfter - rssBefore, 4096) << rssBefore << " KiB before, " << rssAfter << " KiB after";
#else
    (void)rssBefore;
#endif
    serve->Signal(SIGTERM);
    EXPECT_EQ(serve->Wait(2000ms), 0);
}

// An automation publishes 200 commands a second to the broker: its excess
// is refused busy on the broker's own door, while every once-a-second read of
// a tool on the shared line (asked once, no retries) and every command from
// a page in the meantime goes through.
TEST_F(ServeTest, AFloodAtTheBrokerRefusesNoOtherDoorsRequest)
{
    const std::string token = "op-7c1e9a3f5b2d4e6a8c0f";
    WriteFile(dir.Path("tokens"), "ops operator " + token + "\n");
    ASSERT_EQ(::chmod(dir.Path("tokens").c_str(), 0600), 0);
    const int httpPort = FreeLoopbackPort();
    const std::string share = dir.Path("line.sock");
    auto watcher = Client(Operator);
    StartServe(true, {}, {"--share", share, "--http", std::to_string(httpPort), "--http-tokens", dir.Path("tokens")});
    ASSERT_TRUE(AwaitTopic(watcher, "site/line/3/state"));

    std::atomic<bool> stop{false};
    std::atomic<int> published{0};
    std::thread flood([&] {
        auto automation = Client(Operator);
        for (auto next = Clock::now(); !stop; next += 5ms) {
            std::this_thread::sleep_until(next);
            if (automation->Publish("site/line/0/set/out0", std::to_string(published % 2), false, {}, 0).Ok())
                ++published;
        }
    });
    struct Stop {
        std::atomic<bool>& stop;
        std::thread& flood;
        ~Stop()
        {
            stop = true;
            flood.join();
        }
    } joined{stop, flood};

    for (int turn = 0; turn < 6; ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        std::this_thread::sleep_for(1s);
        const ProgramResult read = RunProgram(BuiltProgram("merovin-cli"),
            {"--settings", dir.Path("none.ini"), "--port", "unix:" + share, "--retries", "0", "read", "temp"}, 10000);
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, "temp 23.00\n");
        const auto sent = HttpCall(httpPort, "POST", "/api/boards/3/commands",
            {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
            R"({"command":"reset","args":"1"})", 5000ms);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->status, 200) << sent->body;
    }
    stop = true;
    EXPECT_GT(published, 600);
    // Who was refused busy, by the log's lines: the broker's commands only.
    std::map<std::string, int> busy;
    std::ifstream log(dir.Path("serve.log"));
    for (std::string line; std::getline(log, line);)
        if (line.find("Command ") != std::string::npos && line.find(": busy (") != std::string::npos)
            ++busy[line.find("Command out0 ") != std::string::npos ? "broker" : line];
    EXPECT_GT(busy["broker"], 0) << "the broker's excess is refused busy";
    busy.erase("broker");
    EXPECT_TRUE(busy.empty()) << busy.begin()->first;
}

// The broker crashes and comes back: polling goes on meanwhile, the
// retained state is there again within 5 s, and no command is run twice or
// from the broker's memory.
TEST_F(ServeTest, ABrokerThatComesBackGetsTheStateAgainAndNoCommandIsReplayed)
{
    // A command the broker keeps from before serve started: from the past.
    auto watcher = Client(Operator);
    ASSERT_TRUE(AwaitConnected(watcher));
    ASSERT_TRUE(watcher->Publish("site/line/3/set/start", "1", true).Ok());
    StartServe();
    ASSERT_TRUE(AwaitTopic(watcher, "site/line/0/state"));
    ASSERT_TRUE(watcher->Publish("site/line/0/set/start", "0", false).Ok());
    ASSERT_TRUE(AwaitTopic(watcher, "site/line/0/result"));
    ASSERT_EQ(Frames("5", '0'), 1);

    broker->Kill();
    const size_t during = board->RecordedFrames().size();
    EXPECT_TRUE(board->AwaitFrames(during + 6, 5s)) << "polling goes on without the broker";
    ASSERT_TRUE(broker->Restart());

    auto fresh = Client(Viewer);
    EXPECT_TRUE(AwaitTopic(fresh, "site/line/3/state")) << "state published again within 5 s";
    // Serve is back with its subscriptions once it says online; two rounds
    // after that, the command the broker kept would have run.
    const auto online = AwaitIndex(fresh, "site/line/status");
    ASSERT_TRUE(online);
    const auto next = AwaitIndex(fresh, "site/line/0/state", *online + 1);
    ASSERT_TRUE(next);
    ASSERT_TRUE(AwaitIndex(fresh, "site/line/0/state", *next + 1));
    EXPECT_EQ(Frames("5", '0'), 1) << "the command before the crash is not sent again";
    EXPECT_EQ(Frames("A", '3'), 0) << "the command the broker kept is not run";
}

// A password file others may read is refused unread, and a login the broker
// refuses ends the service: both with status 1, for the service manager.
TEST_F(ServeTest, ARefusedPasswordFileOrLoginEndsWithStatusOne)
{
    const struct {
        const char* what;
        std::string password;
        mode_t mode;
    } cases[] = {
        {"readable by others", Service.password, 0644},
        {"a password the broker refuses", "wrong", 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir.Path("password"), c.password);
        ASSERT_EQ(::chmod(dir.Path("password").c_str(), c.mode), 0);
        StartServe();
        EXPECT_EQ(serve->Wait(5000ms), 1);
    }
}

// The password file decides the login: an empty one with no user is none at
// all (the service's default credential), which this broker refuses (status
// 1, having tried); a password without its user, or a user whose file is
// empty, is the site's to mend and ends with the usage status, which the
// service is not restarted on. No password appears in what serve says.
TEST_F(ServeTest, ThePasswordFileMustFitTheUser)
{
    const struct {
        const char* what;
        bool withUser;
        std::string password;
        int status;
        std::string says;
    } cases[] = {
        {"no user, an empty file", false, "", 1, "the broker refused the connection"},
        {"no user, an empty line", false, "\n", 1, "the broker refused the connection"},
        {"a password without its user", false, Service.password + "\n", 2,
            "holds a password, but no --mqtt-user names whose it is"},
        {"a user, an empty file", true, "", 2, "--mqtt-user hall needs its password, but the password file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir.Path("password"), c.password);
        ASSERT_EQ(::chmod(dir.Path("password").c_str(), 0600), 0);
        ::unlink(dir.Path("said").c_str());
        StartServe(c.withUser, dir.Path("said"));
        EXPECT_EQ(serve->Wait(5000ms), c.status);
        const std::string said = ReadFile(dir.Path("said"));
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find(Service.password), std::string::npos) << "the password was shown";
    }
}

// Czech display texts from the broker reach the board in Windows-1250, as
// iconv encodes them, and are answered; texts the board cannot show send
// nothing and are answered "refused" with the character named.
TEST_F(ServeTest, DisplayTextsTravelInWindows1250AndWhatCannotBeShownIsRefused)
{
    auto watcher = Client(Operator);
    StartServe();
    ASSERT_TRUE(AwaitTopic(watcher, "site/line/0/state"));
    auto ask = [&](const std::string& text, const std::string& id) -> nlohmann::json {
        if (!PublishRequest(broker->Port(), Operator, "site/line/0/set/text", text, "site/line/replies/op", id))
            return {};
        const auto reply = Await(watcher, [&](const platform::MqttMessage& m) {
            return m.topic == "site/line/replies/op" && m.correlationData == id;
        });
        return reply ? nlohmann::json::parse(reply->payload) : nlohmann::json();
    };
    for (const std::string& text : CzechTexts) {
        SCOPED_TRACE(text);
        const nlohmann::json reply = ask(text, "czech " + text);
        ASSERT_TRUE(reply.is_object());
        EXPECT_EQ(reply.at("command"), "text " + text);
        EXPECT_EQ(reply.at("outcome"), "answered");
        EXPECT_TRUE(LastTextIsWindows1250(*board, text, '0', true));
    }
    const auto sent = TextFrames(*board, '0');
    EXPECT_EQ(sent.size(), CzechTexts.size());
    for (const UnshowableText& u : UnshowableTexts) {
        SCOPED_TRACE(u.what);
        const nlohmann::json reply = ask(u.text, u.what);
        ASSERT_TRUE(reply.is_object());
        EXPECT_EQ(reply.at("outcome"), "refused");
        EXPECT_NE(reply.at("reason").get<std::string>().find(u.named), std::string::npos) << reply.dump();
    }
    EXPECT_EQ(TextFrames(*board, '0'), sent) << "nothing sent";
}

}  // namespace
