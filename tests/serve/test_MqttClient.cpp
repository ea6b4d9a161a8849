// The MQTT client against Debian's mosquitto on 127.0.0.1: messages with
// their retained flag and request properties; refused logins whose reason
// says so without the password; what the ACL denies; the last will and the
// last words of Finish; a broker that crashes and comes back; TLS with the
// right and the wrong certificate authority and host name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

#include "MqttBroker.h"
#include "StatusCheck.h"
#include "TempDir.h"
#include "transport/MqttClient.h"

namespace {

using platform::MqttClient;
using platform::MqttEvent;
using Kind = MqttEvent::Kind;

const MqttBroker::User Alice{"alice", "alice-Secret-7"};  // may read and write merovin/#
const MqttBroker::User Bob{"bob", "bob-Secret-8"};        // may read merovin/#, read and write bob/#
const MqttBroker::User Admin{"admin", "admin-Secret-9"};  // may do everything

const char* const Acl = "user alice\n"
                        "topic readwrite merovin/#\n"
                        "user bob\n"
                        "topic read merovin/#\n"
                        "topic readwrite bob/#\n"
                        "user admin\n"
                        "topic readwrite #\n";

// What a client reported, gathered from its WakeFd as a caller would.
class Listener {
public:
    explicit Listener(MqttClient& client)
        : client_(client)
    {
    }

    // The next event after those already returned that `wanted` accepts,
    // waiting for it at most ms; nothing when the time is up.
    std::optional<MqttEvent> Await(const std::function<bool(const MqttEvent&)>& wanted, int ms = 8000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            for (; cursor_ < seen_.size(); ++cursor_)
                if (wanted(seen_[cursor_]))
                    return seen_[cursor_++];
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                      .count();
            if (left <= 0)
                return std::nullopt;
            pollfd p{client_.WakeFd(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) > 0)
                for (MqttEvent& e : client_.TakeEvents())
                    seen_.push_back(std::move(e));
        }
    }

    // Every event so far, those already returned too.
    const std::vector<MqttEvent>& Seen() const { return seen_; }

private:
    MqttClient& client_;
    std::vector<MqttEvent> seen_;
    size_t cursor_ = 0;
};

std::function<bool(const MqttEvent&)> Is(Kind kind)
{
    return [kind](const MqttEvent& e) { return e.kind == kind; };
}

std::function<bool(const MqttEvent&)> MessageOn(const std::string& topic)
{
    return [topic](const MqttEvent& e) { return e.kind == Kind::Message && e.message.topic == topic; };
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Mqtt : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!MqttBroker::Installed())
            GTEST_SKIP() << "mosquitto or openssl is not installed (scripts/debian-packages.sh installs them: "
                            "apt-get install mosquitto openssl)";
        broker = std::make_unique<MqttBroker>(dir.Dir(), MqttBroker::Options{{Alice, Bob, Admin}, Acl, Tls()});
        ASSERT_TRUE(broker->Start());
    }

    virtual bool Tls() const { return false; }

    platform::MqttSettings Settings(const MqttBroker::User& user) const
    {
        platform::MqttSettings s;
        s.host = "127.0.0.1";
        s.port = broker->Port();
        s.user = user.name;
        s.password = user.password;
        return s;
    }

    // A client started with these settings, and its listener.
    struct Session {
        std::unique_ptr<MqttClient> client;
        std::unique_ptr<Listener> events;
    };
    Session Open(platform::MqttSettings settings)
    {
        Session s{std::make_unique<MqttClient>(std::move(settings)), nullptr};
        s.events = std::make_unique<Listener>(*s.client);
        EXPECT_TRUE(Done(s.client->Start()));
        return s;
    }
    // Started, connected and subscribed to the filters.
    Session Connect(const MqttBroker::User& user, const std::vector<std::string>& filters = {})
    {
        Session s = Open(Settings(user));
        for (const auto& f : filters)
            EXPECT_TRUE(Done(s.client->Subscribe(f)));
        EXPECT_TRUE(s.events->Await(Is(Kind::Connected))) << user.name << " did not connect";
        return s;
    }

    TempDir dir;
    std::unique_ptr<MqttBroker> broker;
};

TEST_F(Mqtt, DeliversMessagesWithTheirRetainedFlagAndRequestProperties)
{
    Session sender = Connect(Admin);
    ASSERT_TRUE(Done(sender.client->Publish("merovin/state", "kept", true)));
    // A retained message published before the subscription arrives marked so; one published
    // while subscribed does not, and a request's response topic and correlation data come with it.
    Session receiver = Connect(Alice, {"merovin/#"});
    const auto kept = receiver.events->Await(MessageOn("merovin/state"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->message.payload, "kept");
    EXPECT_TRUE(kept->message.retained);
    EXPECT_EQ(kept->message.responseTopic, "");
    EXPECT_EQ(kept->message.correlationData, "");

    const std::string correlation("id\0\xff", 4);  // binary, a zero byte in it
    ASSERT_TRUE(PublishRequest(broker->Port(), Admin, "merovin/cmd", "reset", "merovin/reply/7", correlation));
    const auto request = receiver.events->Await(MessageOn("merovin/cmd"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->message.payload, "reset");
    EXPECT_FALSE(request->message.retained);
    EXPECT_EQ(request->message.responseTopic, "merovin/reply/7");
    EXPECT_EQ(request->message.correlationData, correlation);

    // The answer goes back with the same correlation data.
    Session asker = Connect(Admin, {"merovin/reply/#"});
    ASSERT_TRUE(Done(receiver.client->Publish(request->message.responseTopic, "done", false, correlation)));
    const auto reply = asker.events->Await(MessageOn("merovin/reply/7"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->message.payload, "done");
    EXPECT_EQ(reply->message.correlationData, correlation);
}

struct RefusedLogin {
    const char* name;
    std::string user;
    std::string password;
};

class MqttRefused : public Mqtt, public ::testing::WithParamInterface<RefusedLogin> { };

TEST_P(MqttRefused, SaysNotAuthorisedWithoutThePassword)
{
    platform::MqttSettings s = Settings({GetParam().user, GetParam().password});
    Session session = Open(s);
    const auto lost = session.events->Await(Is(Kind::Lost));
    ASSERT_TRUE(lost);
    EXPECT_TRUE(Contains(lost->reason, "Not authorized")) << lost->reason;
    EXPECT_TRUE(Contains(lost->reason, "127.0.0.1:" + std::to_string(broker->Port()))) << lost->reason;
    EXPECT_FALSE(session.client->Connected());
    for (const MqttEvent& e : session.events->Seen()) {
        EXPECT_NE(e.kind, Kind::Connected);
        EXPECT_FALSE(Contains(e.reason, s.password)) << e.reason;
    }
    const platform::Status publish = session.client->Publish("merovin/x", "y", false);
    EXPECT_FALSE(publish.Ok());
    EXPECT_FALSE(Contains(publish.Reason(), s.password)) << publish.Reason();
}

INSTANTIATE_TEST_SUITE_P(Logins, MqttRefused,
    ::testing::Values(RefusedLogin{"WrongPassword", Alice.name, "not-" + Alice.password},
        RefusedLogin{"UnknownUser", "mallory", Alice.password},
        RefusedLogin{"AnotherUsersPassword", Alice.name, Bob.password}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case publishes `topic` and then a marker on bob/marker: once the
// marker has come, a message on `topic` that was let through would have come first.
struct AclCase {
    const char* name;
    MqttBroker::User publisher;
    MqttBroker::User subscriber;
    std::string topic;
    bool delivered;
};

class MqttAcl : public Mqtt, public ::testing::WithParamInterface<AclCase> { };

TEST_P(MqttAcl, DeliversOnlyWhatTheAclAllows)
{
    const AclCase& c = GetParam();
    Session subscriber = Connect(c.subscriber, {c.topic, "bob/marker"});
    Session publisher = Connect(c.publisher);
    // The subscriber's subscriptions go out once it is connected, unacknowledged:
    // until the broker has them a marker is lost, so the pair is sent again
    // until a marker comes.
    bool marked = false;
    for (int attempt = 0; attempt < 5 && !marked; ++attempt) {
        ASSERT_TRUE(Done(publisher.client->Publish(c.topic, "payload", false)));
        ASSERT_TRUE(Done(publisher.client->Publish("bob/marker", "after", false)));
        marked = subscriber.events->Await(MessageOn("bob/marker"), 2000).has_value();
    }
    ASSERT_TRUE(marked);
    bool came = false;
    for (const MqttEvent& e : subscriber.events->Seen())
        came = came || MessageOn(c.topic)(e);
    EXPECT_EQ(came, c.delivered);
}

INSTANTIATE_TEST_SUITE_P(Rules, MqttAcl,
    ::testing::Values(AclCase{"Allowed", Admin, Bob, "merovin/x", true},
        AclCase{"PublishDenied", Bob, Admin, "merovin/x", false},
        AclCase{"SubscriptionDenied", Admin, Bob, "secret/x", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A client in a child process, connected with its will, that is killed as a
// crash would end it: the broker loses it without a DISCONNECT.
class ClientProcess {
public:
    // Forked while this process has no client, so that the child starts
    // with one thread; it ends with this process at the latest.
    explicit ClientProcess(const platform::MqttSettings& settings)
    {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            MqttClient client(settings);
            Listener events(client);
            if (client.Start() && events.Await(Is(Kind::Connected))
                && client.Publish(settings.willTopic, "online", true)) [[maybe_unused]]
                const ssize_t n = write(ready[1], "1", 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char c = 0;
        connected_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~ClientProcess() { Kill(); }

    // Whether it connected and published "online" on its will's topic.
    bool Connected() const { return connected_; }
    void Kill()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool connected_ = false;
};

TEST_F(Mqtt, PublishesTheWillWhenTheClientIsLostUncleanly)
{
    platform::MqttSettings s = Settings(Alice);
    s.willTopic = "merovin/status";
    s.willPayload = "offline";
    ClientProcess crashing(s);
    ASSERT_TRUE(crashing.Connected()) << "the child's client did not connect";
    Session watcher = Connect(Admin, {"merovin/status"});
    const auto online = watcher.events->Await(MessageOn("merovin/status"));
    ASSERT_TRUE(online);
    EXPECT_EQ(online->message.payload, "online");
    crashing.Kill();
    const auto will = watcher.events->Await(MessageOn("merovin/status"));
    ASSERT_TRUE(will);
    EXPECT_EQ(will->message.payload, "offline");
}

TEST_F(Mqtt, FinishLeavesItsLastWordsRetainedAndNotTheWill)
{
    platform::MqttSettings s = Settings(Alice);
    s.willTopic = "merovin/status";
    s.willPayload = "lost";
    Session serve = Open(s);
    ASSERT_TRUE(serve.events->Await(Is(Kind::Connected)));
    ASSERT_TRUE(Done(serve.client->Publish("merovin/status", "online", true)));
    ASSERT_TRUE(Done(serve.client->Finish("merovin/status", "offline")));
    EXPECT_FALSE(serve.client->Connected());
    // What a newcomer finds is the last words: a will sent at the disconnect would have replaced them.
    Session newcomer = Connect(Admin, {"merovin/status"});
    const auto status = newcomer.events->Await(MessageOn("merovin/status"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->message.payload, "offline");
    EXPECT_TRUE(status->message.retained);
    // Finished, it publishes nothing more.
    EXPECT_FALSE(serve.client->Publish("merovin/status", "online", true).Ok());
}

TEST_F(Mqtt, ComesBackByItselfAfterTheBrokerCrashes)
{
    Session serve = Connect(Alice, {"merovin/cmd"});
    broker->Kill();
    const auto lost = serve.events->Await(Is(Kind::Lost));
    ASSERT_TRUE(lost);
    EXPECT_TRUE(Contains(lost->reason, "127.0.0.1:" + std::to_string(broker->Port()))) << lost->reason;
    EXPECT_FALSE(serve.client->Connected());
    const platform::Status whileDown = serve.client->Publish("merovin/state", "x", false);
    EXPECT_FALSE(whileDown.Ok());
    EXPECT_TRUE(Contains(whileDown.Reason(), "127.0.0.1:" + std::to_string(broker->Port()))) << whileDown.Reason();

    ASSERT_TRUE(broker->Restart());
    ASSERT_TRUE(serve.events->Await(Is(Kind::Connected)));
    // The subscription was renewed on the new connection.
    Session sender = Connect(Admin);
    ASSERT_TRUE(Done(sender.client->Publish("merovin/cmd", "again", false)));
    const auto again = serve.events->Await(MessageOn("merovin/cmd"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message.payload, "again");
}

TEST_F(Mqtt, StartsWhileTheBrokerIsDownAndConnectsWhenItComes)
{
    broker->Stop();
    Session serve = Open(Settings(Alice));
    const auto lost = serve.events->Await(Is(Kind::Lost));
    ASSERT_TRUE(lost);
    EXPECT_TRUE(Contains(lost->reason, "Connection refused")) << lost->reason;
    ASSERT_TRUE(broker->Restart());
    EXPECT_TRUE(serve.events->Await(Is(Kind::Connected)));
}

TEST_F(Mqtt, StartFailsWhenTheCaFileCannotBeRead)
{
    platform::MqttSettings s = Settings(Alice);
    s.caFile = dir.Path("missing-ca.crt");
    MqttClient client(s);
    const platform::Status started = client.Start();
    EXPECT_FALSE(started.Ok());
    EXPECT_TRUE(Contains(started.Reason(), s.caFile)) << started.Reason();
}

struct TlsCase {
    const char* name;
    std::string host;
    enum class Ca { Broker, Stranger, None } ca;
    bool connects;
};

class MqttTls : public Mqtt, public ::testing::WithParamInterface<TlsCase> {
protected:
    bool Tls() const override { return true; }
};

TEST_P(MqttTls, ConnectsOnlyToTheCertifiedBroker)
{
    const TlsCase& c = GetParam();
    platform::MqttSettings s = Settings(Alice);
    s.host = c.host;
    s.port = broker->TlsPort();
    if (c.ca == TlsCase::Ca::Broker)
        s.caFile = broker->CaFile();
    if (c.ca == TlsCase::Ca::Stranger) {
        ASSERT_TRUE(MakeCertificates(dir.Path(""), "stranger", false));
        s.caFile = dir.Path("stranger.crt");
    }
    Session session = Open(s);
    const auto first = session.events->Await([](const MqttEvent& e) { return e.kind != Kind::Message; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, c.connects ? Kind::Connected : Kind::Lost) << first->reason;
    if (!c.connects) {
        EXPECT_TRUE(Contains(first->reason, c.host + ":" + std::to_string(s.port))) << first->reason;
    }
    for (const MqttEvent& e : session.events->Seen())
        EXPECT_FALSE(Contains(e.reason, s.password)) << e.reason;
}

INSTANTIATE_TEST_SUITE_P(Certificates, MqttTls,
    ::testing::Values(TlsCase{"TheBrokersCa", "127.0.0.1", TlsCase::Ca::Broker, true},
        TlsCase{"AnotherCa", "127.0.0.1", TlsCase::Ca::Stranger, false},
        // 127.1 reaches 127.0.0.1 too, but is a name the certificate does not carry.
        TlsCase{"WrongHostName", "127.1", TlsCase::Ca::Broker, false},
        TlsCase{"PlainToTheTlsPort", "127.0.0.1", TlsCase::Ca::None, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
