// serve's loop. One thread: the broker's events (messages, connections) and
// the browser console's commands are taken in every wait of the line, as the
// window takes its events, so a command that comes while an answer is
// awaited is queued at once and sent before the next query.
#include "cli/Serve.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include "cli/CliOutput.h"
#include "cli/ServeBoards.h"
#include "cli/ServeDiscovery.h"
#include "cli/ServeOptions.h"
#include "cli/ServeRequests.h"
#include "cli/ServeWeb.h"
#include "cli/WebTokens.h"
#include "platform/EndSignals.h"
#include "platform/Events.h"
#include "platform/FileReplace.h"
#include "platform/MqttClient.h"
#include "platform/Random.h"
#include "platform/Ticks.h"
#include "platform/TimedLogFile.h"
#include "platform/UserPath.h"
#include "protocol/Exchange.h"
#include "protocol/prik_232.h"
#include "support/TerminalText.h"

namespace cli {
namespace {

// The pause between rounds, as the window's timer between ticks.
constexpr uint32_t RoundPauseMs = 100;
constexpr size_t PasswordMax = 4096;
constexpr size_t TokenFileMax = 64 * 1024;
constexpr size_t NewTokenBytes = 32;

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    return name;
}

std::string Seconds(uint64_t micros)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(micros) / 1e6);
    return text;
}

uint64_t WallClockMs()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// A command waiting for the gap before the next query, with where its
// outcome goes: the broker (request) or the page that sent it (webReply).
struct Queued {
    ServedBoard* board = nullptr;
    OneShot shot;
    uint64_t receivedMicros = 0;
    platform::MqttMessage request;
    std::string who;  // the browser token's name; empty from the broker
    std::function<void(int status, const std::string& body)> webReply;
};

class Service : public platform::EventPump {
public:
    Service(BoardLink& link, const Options& o, const std::string& device,
        const std::function<void(const std::string&)>& complain)
        : link_(link)
        , o_(o)
        , s_(o.serve)
        , complain_(complain)
        , prefix_(s_.topic.empty() ? "merovin/" + TopicLevel(HostName()) + "/" + LineTopicName(device) : s_.topic)
        , device_(device)
        , discovery_{s_.discoveryPrefix, prefix_, LineTopicName(device), HostName()}
    {
        if (!s_.logPath.empty())
            log_ = std::make_unique<platform::TimedLogFile>(s_.logPath);
    }

    int Run();

    void ProcessPending() override
    {
        TakeBrokerEvents();
        TakeWebCommands();
    }
    bool WaitForEvents(int fd, uint32_t ms) override { return Wait(fd, int64_t(ms) * 1000); }
    bool WaitForEventsMicros(int fd, uint32_t us) override { return Wait(fd, us); }

private:
    bool Connect();
    bool FindBoards();
    bool StartWeb();
    std::optional<std::vector<WebToken>> Tokens();
    void TakeWebCommands();
    void Admit(Queued q, const std::string& address);
    std::string RoundJson(const std::vector<std::string>& states) const;
    void Round();
    void RunQueued();
    void PublishBoards(bool all, const std::vector<std::string>& states);
    void PublishAll(const std::vector<std::string>& states);
    void TakeBrokerEvents();
    void Accept(const platform::MqttMessage& m);
    void Respond(const Queued& q, const std::string& outcome, const std::string& answer, const std::string& reason);
    bool Wait(int fd, int64_t micros);
    void Log(const std::string& line);
    ServedBoard* BoardAt(int address);

    BoardLink& link_;
    const Options& o_;
    const ServeOptions& s_;
    std::function<void(const std::string&)> complain_;
    const std::string prefix_;
    const std::string device_;  // the line's port as given: the pages' name for it
    const DiscoveryNames discovery_;
    std::unique_ptr<platform::TimedLogFile> log_;
    bool logFailing_ = false;
    std::unique_ptr<platform::MqttClient> broker_;
    std::vector<std::unique_ptr<ServedBoard>> boards_;
    std::vector<std::string> published_;  // each board's last state
    std::vector<int> availability_;       // each board's last availability: -1 none yet, 0, 1
    std::unique_ptr<WebConsole> web_;
    uint64_t rounds_ = 0;
    std::deque<Queued> queue_;
    int signals_ = -1;
    bool ended_ = false;
    bool refused_ = false;  // by the broker, for good
    bool republish_ = false;
};

void Service::Log(const std::string& line)
{
    if (!log_)
        return;
    const platform::Status written = log_->Append(line);
    if (!written && !logFailing_)
        complain_(written.Reason());
    logFailing_ = !written;
}

bool Service::Connect()
{
    const auto address = ParseBrokerUrl(s_.mqttUrl);
    platform::MqttSettings m;
    m.host = address->host;
    m.port = address->port;
    m.caFile = s_.caFile;
    m.user = s_.user;
    if (!s_.passwordFile.empty()) {
        const auto password = platform::ReadUserFile(s_.passwordFile, PasswordMax, platform::FileReaders::OwnerOnly);
        if (!password) {
            complain_("the broker's password file is refused: " + password.Reason());
            return false;
        }
        m.password = *password;
        // One line of text: a line end that an editor added is not part of it.
        while (!m.password.empty() && (m.password.back() == '\n' || m.password.back() == '\r'))
            m.password.pop_back();
    }
    m.willTopic = prefix_ + "/status";
    m.willPayload = "offline";
    broker_ = std::make_unique<platform::MqttClient>(m);
    if (const platform::Status started = broker_->Start(); !started) {
        complain_("the broker cannot be reached: " + started.Reason());
        return false;
    }
    (void)broker_->Subscribe(prefix_ + "/+/set/+");  // made again at every connection
    if (!s_.discoveryPrefix.empty())
        (void)broker_->Subscribe(s_.discoveryPrefix + "/status");
    return true;
}

ServedBoard* Service::BoardAt(int address)
{
    for (auto& b : boards_)
        if (b->Address() == address)
            return b.get();
    return nullptr;
}

// The boards: those named, the settings' address, or those that answer a
// clock query (each address asked once).
bool Service::FindBoards()
{
    const uint64_t now = platform::GetMicros();
    std::vector<int> addresses = s_.addresses;
    if (s_.scanFirst) {
        for (int a = 0; a < 8; ++a) {
            const auto x = Board::RunExchange(link_, Board::CommandOf(Board::CommandId::Clock), {}, char('0' + a));
            if (x.fits)
                addresses.push_back(a);
        }
        if (addresses.empty()) {
            complain_("no board answered a clock query at addresses 0 to 7");
            return false;
        }
    } else if (addresses.empty()) {
        addresses.push_back(link_.BoardAddress() - '0');
    }
    for (int a : addresses)
        boards_.push_back(std::make_unique<ServedBoard>(a, s_.offlineAfter, now));
    published_.assign(boards_.size(), std::string());
    availability_.assign(boards_.size(), -1);
    return true;
}

bool Service::Wait(int fd, int64_t micros)
{
    pollfd p[4] = {{fd, POLLIN, 0}, {broker_ ? broker_->WakeFd() : -1, POLLIN, 0}, {signals_, POLLIN, 0},
        {web_ ? web_->WakeFd() : -1, POLLIN, 0}};
    const uint64_t start = platform::GetMicros();
    auto span = [](int64_t us) { return timespec{time_t(us / 1'000'000), long(us % 1'000'000) * 1000}; };
    timespec t = span(micros);
    int n = ::ppoll(p, 4, &t, nullptr);
    // A device that hung up polls readable at once and for ever: the rest of
    // the time is waited for the broker and the signals alone, so that no
    // caller's loop spins (its reader learns of the hang-up when it reads).
    if (n > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && p[1].revents == 0 && p[2].revents == 0
        && p[3].revents == 0) {
        p[0].fd = -1;
        t = span(std::max<int64_t>(0, micros - int64_t(platform::GetMicros() - start)));
        n = ::ppoll(p, 4, &t, nullptr);
    }
    if (n <= 0)
        return false;
    if (p[2].revents != 0 && platform::TakeEndSignal() != 0)
        ended_ = true;
    if (p[1].revents != 0)
        TakeBrokerEvents();
    if (p[3].revents != 0)
        TakeWebCommands();
    return p[0].fd >= 0 && (p[0].revents & POLLIN) != 0;
}

void Service::TakeBrokerEvents()
{
    if (!broker_)
        return;
    for (const platform::MqttEvent& e : broker_->TakeEvents()) {
        switch (e.kind) {
        case platform::MqttEvent::Kind::Connected:
            complain_("connected to the broker " + s_.mqttUrl);
            republish_ = true;
            break;
        case platform::MqttEvent::Kind::Lost:
            if (e.final) {
                // A login or a certificate the broker refuses does not mend
                // itself: say so and end, for the operator or the service
                // manager to act on.
                complain_("the broker refused the connection: " + e.reason);
                refused_ = ended_ = true;
            } else {
                complain_(e.reason + "; trying again");
            }
            break;
        case platform::MqttEvent::Kind::Message:
            // Home Assistant back: everything it should know, again.
            if (!s_.discoveryPrefix.empty() && e.message.topic == s_.discoveryPrefix + "/status")
                republish_ = republish_ || e.message.payload == "online";
            else
                Accept(e.message);
            break;
        }
    }
}

// A command from the broker.
void Service::Accept(const platform::MqttMessage& m)
{
    // PREFIX/<address>/set/<command>: the subscription's filter gives that form.
    const std::string command = m.topic.substr(m.topic.rfind('/') + 1);
    const std::string address
        = m.topic.substr(prefix_.size() + 1, m.topic.size() - command.size() - prefix_.size() - 6);
    Queued q;
    q.shot = ReadOneShot(command, m.payload);
    q.receivedMicros = platform::GetMicros();
    q.request = m;
    if (m.retained) {
        // A command kept by the broker is from the past: never run it.
        Log("Command " + TerminalText(q.shot.name) + " ignored: it was kept by the broker");
        return;
    }
    Admit(std::move(q), address);
}

void Service::TakeWebCommands()
{
    if (!web_)
        return;
    for (WebCommand& c : web_->TakeCommands()) {
        Queued q;
        q.shot = ReadOneShot(c.command, c.args);
        q.receivedMicros = platform::GetMicros();
        q.who = c.who;
        q.webReply = std::move(c.reply);
        Admit(std::move(q), std::to_string(c.address));
    }
}

// A command for the board at address: refused at once when it cannot be
// sent, else queued.
void Service::Admit(Queued q, const std::string& address)
{
    const auto number = Number(address, 0, 7);
    q.board = number ? BoardAt(*number) : nullptr;
    if (!q.board)
        return Respond(q, "refused", "", "no board at address " + TerminalText(address) + " on this line");
    if (!q.shot.command)
        return Respond(q, "refused", "", q.shot.refusal);
    if (link_.WaitingForDevice())
        return Respond(q, ReasonLabel(Outcome::DeviceGone), "", "the line's device is away; the command is not kept");
    queue_.push_back(std::move(q));
}

void Service::Respond(const Queued& q, const std::string& outcome, const std::string& answer, const std::string& reason)
{
    const std::string address = q.board ? std::to_string(q.board->Address()) : "-";
    const std::string by = q.who.empty() ? "" : " by " + q.who;
    // The command's words came from outside: a line end in them must not
    // make a line of the log of its own.
    const std::string name = TerminalText(q.shot.name);
    Log("Command " + name + " to board " + address + by + ": " + outcome + (reason.empty() ? "" : " (" + reason + ")"));
    if (q.board)
        q.board->NoteCommand(name + by + ": " + outcome);
    std::vector<std::pair<std::string, std::string>> members = {
        {"command", JsonName(q.shot.name)},  // as it came: UTF-8, a stray byte as its Latin-1 character
        {"outcome", JsonString(outcome)},
        {"answer", JsonString(answer)},
        {"seconds", Seconds(platform::GetMicros() - q.receivedMicros)},
    };
    if (!reason.empty())
        members.emplace_back("reason", JsonName(reason));  // it may quote a character of the command
    if (q.webReply) {
        // Refused before it went out: the board cannot take it (422), or the
        // line's device is away (503). Sent: 200, whatever the board said.
        const int status = outcome == "refused" ? 422 : reason.empty() ? 200 : 503;
        q.webReply(status, JsonObject(members));
        return;
    }
    if (!broker_)
        return;
    const std::string topic
        = q.request.responseTopic.empty() ? prefix_ + "/" + address + "/result" : q.request.responseTopic;
    (void)broker_->Publish(topic, JsonObject(members), false, q.request.correlationData);
}

void Service::RunQueued()
{
    while (!queue_.empty()) {
        const Queued q = std::move(queue_.front());
        queue_.pop_front();
        const auto x = Board::RunExchange(link_, *q.shot.command, q.shot.payload, q.board->AddressChar());
        q.board->Count(*q.shot.command, x, platform::GetMicros());
        Respond(q, x.result.Answered() ? "answered" : ReasonLabel(x.result.outcome), x.answer, "");
    }
}

void Service::Round()
{
    ++rounds_;
    link_.Recover();
    for (auto& board : boards_)
        for (const Query query : o_.queries) {
            RunQueued();
            if (ended_)
                return;
            const auto x = Board::RunExchange(link_, Board::CommandOf(query), {}, board->AddressChar());
            board->Take(query, x, platform::GetMicros());
        }
    RunQueued();
    const bool up = !link_.WaitingForDevice();
    for (auto& board : boards_)
        board->EndRound(up, platform::GetMicros());
}

void Service::PublishBoards(bool all, const std::vector<std::string>& states)
{
    if (!broker_ || !broker_->Connected())
        return;
    for (size_t i = 0; i < boards_.size(); ++i) {
        const std::string base = prefix_ + "/" + std::to_string(boards_[i]->Address());
        const std::string& state = states[i];
        // QoS 0: a state goes out again within a round when it changes, and
        // whole again at every connection; an acknowledgement per round
        // would cost the network thread a wake-up for nothing.
        if ((all || state != published_[i]) && broker_->Publish(base + "/state", state, true, {}, 0).Ok())
            published_[i] = state;
        const int available = boards_[i]->Available() ? 1 : 0;
        if ((all || available != availability_[i])
            && broker_->Publish(base + "/availability", available ? "online" : "offline", true).Ok())
            availability_[i] = available;
    }
}

void Service::PublishAll(const std::vector<std::string>& states)
{
    republish_ = false;
    if (!broker_)
        return;
    if (!broker_->Publish(prefix_ + "/status", "online", true)) {
        republish_ = true;  // not connected after all: at the next connection
        return;
    }
    if (!s_.discoveryPrefix.empty())
        for (const auto& board : boards_)
            for (const auto& [topic, payload] : DiscoveryMessages(discovery_, board->Address()))
                (void)broker_->Publish(topic, payload, true);
    PublishBoards(true, states);
}

std::string Service::RoundJson(const std::vector<std::string>& states) const
{
    std::vector<std::string> boards;
    for (size_t i = 0; i < boards_.size(); ++i)
        boards.push_back("{\"address\": " + std::to_string(boards_[i]->Address()) + ", \"state\": " + states[i] + ", "
            + boards_[i]->RecentJson() + "}");
    return JsonObject({{"line", JsonString(device_)}, {"round", std::to_string(rounds_)},
        {"ended_at_ms", std::to_string(WallClockMs())}, {"boards", JsonArray(boards)}});
}

// The token file: read, or made with one operator token when there is none.
std::optional<std::vector<WebToken>> Service::Tokens()
{
    const std::string& path = s_.httpTokens;
    auto text = platform::ReadUserFile(path, TokenFileMax, platform::FileReaders::OwnerOnly);
    if (!text && text.Error() == ENOENT) {
        const auto secret = platform::RandomHex(NewTokenBytes);
        if (!secret) {
            complain_("the browser console's token file cannot be made: " + secret.Reason());
            return std::nullopt;
        }
        if (const platform::Status made = platform::CreateOwnerOnlyFile(path, NewWebTokenFile(*secret)); !made) {
            complain_("the browser console's token file cannot be made: " + made.Reason());
            return std::nullopt;
        }
        complain_("made the browser console's token file " + TerminalText(path)
            + " with one operator token; open the console at /#token=TOKEN with the token in it");
        text = platform::ReadUserFile(path, TokenFileMax, platform::FileReaders::OwnerOnly);
    }
    if (!text) {
        complain_("the browser console's token file is refused: " + text.Reason());
        return std::nullopt;
    }
    WebTokenList list = ParseWebTokens(*text);
    if (!list.error.empty()) {
        complain_("the browser console's token file " + TerminalText(path) + " is refused: " + list.error);
        return std::nullopt;
    }
    return std::move(list.tokens);
}

bool Service::StartWeb()
{
    if (s_.httpHost.empty())
        return true;
    auto tokens = Tokens();
    if (!tokens)
        return false;
    std::vector<int> addresses;
    for (const auto& board : boards_)
        addresses.push_back(board->Address());
    web_ = std::make_unique<WebConsole>(addresses, std::move(*tokens));
    web_->Publish(RoundJson(std::vector<std::string>(boards_.size(), "{}")));
    if (const platform::Status started = web_->Start(s_.httpHost, s_.httpPort); !started) {
        complain_("the browser console: " + started.Reason());
        return false;
    }
    const std::string host = s_.httpHost.find(':') == std::string::npos ? s_.httpHost : "[" + s_.httpHost + "]";
    const std::string where = host + ":" + std::to_string(web_->Port());
    complain_("browser console at http://" + where + "/");
    if (!LoopbackAddress(s_.httpHost)) {
        const std::string warning = "warning: the browser console listens on " + where
            + ", beyond this machine: anyone who reaches it sees the sign-in, and a token lets them in";
        complain_(warning);
        Log(warning);
    }
    return true;
}

int Service::Run()
{
    signals_ = platform::CatchEndSignals();
    link_.SetLineSink([this](const std::string& line) { Log(line); });
    platform::SetEventPump(this);
    int status = 0;
    if ((!s_.mqttUrl.empty() && !Connect()) || !FindBoards() || !StartWeb()) {
        status = 1;
    } else {
        complain_("serving " + std::to_string(boards_.size()) + " board(s)" + (broker_ ? " under " + prefix_ : ""));
        std::vector<std::string> states(boards_.size());
        while (!ended_) {
            Round();
            const uint64_t now = platform::GetMicros();
            for (size_t i = 0; i < boards_.size(); ++i)
                states[i] = boards_[i]->StateJson(now);
            if (republish_)
                PublishAll(states);
            else
                PublishBoards(false, states);
            if (web_)
                web_->Publish(RoundJson(states));
            // The pause runs from the end of the round, as the window's timer
            // is switched on again at the end of its tick; a command that
            // comes meanwhile ends it.
            const uint64_t due = platform::GetMicros() + uint64_t(RoundPauseMs) * 1000;
            for (uint64_t now = platform::GetMicros(); !ended_ && queue_.empty() && now < due;
                 now = platform::GetMicros())
                Wait(-1, int64_t(due - now));
        }
    }
    if (web_)
        web_->Stop();
    if (refused_)
        status = 1;
    else if (broker_)
        (void)broker_->Finish(prefix_ + "/status", "offline");
    platform::SetEventPump(nullptr);
    link_.SetLineSink({});
    platform::StopCatchingEndSignals();
    return status;
}

}  // namespace

int Serve(BoardLink& link, const Options& o, const std::string& device,
    const std::function<void(const std::string&)>& complain)
{
    Service service(link, o, device, complain);
    return service.Run();
}

}  // namespace cli
