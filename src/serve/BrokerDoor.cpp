// The broker's door.
#include "serve/BrokerDoor.h"

#include <unistd.h>

#include <algorithm>

#include "platform/Ticks.h"
#include "platform/UserPath.h"
#include "serve/LineOwner.h"
#include "serve/ServeRequests.h"
#include "support/TerminalText.h"

namespace serve {
namespace {

constexpr size_t PasswordMax = 4096;

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    return name;
}

}  // namespace

platform::Result<std::string> ReadBrokerPassword(const std::string& path)
{
    auto password = platform::ReadUserFile(path, PasswordMax, platform::FileReaders::OwnerOnly);
    if (!password)
        return password;
    // One line of text: a line end that an editor added is not part of it.
    std::string text = std::move(*password);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

BrokerDoor::BrokerDoor(LineOwner& owner, const ServeOptions& s, const std::string& device,
    std::function<void(const std::string&)> complain)
    : owner_(owner)
    , s_(s)
    , complain_(std::move(complain))
    , prefix_(s.topic.empty() ? "merovin/" + TopicLevel(HostName()) + "/" + LineTopicName(device) : s.topic)
    , discovery_{s.discoveryPrefix, prefix_, LineTopicName(device), HostName()}
{
    door_ = owner_.AddDoor("broker", this);
    published_.assign(owner_.Addresses().size(), std::string());
    availability_.assign(owner_.Addresses().size(), -1);
}

BrokerDoor::~BrokerDoor() = default;

bool BrokerDoor::Connect(const std::string& password)
{
    const auto address = ParseBrokerUrl(s_.mqttUrl);
    platform::MqttSettings m;
    m.host = address->host;
    m.port = address->port;
    m.caFile = s_.caFile;
    m.user = s_.user;
    m.password = password;
    m.willTopic = prefix_ + "/status";
    m.willPayload = "offline";
    client_ = std::make_unique<platform::MqttClient>(m);
    if (const platform::Status started = client_->Start(); !started) {
        complain_("the broker cannot be reached: " + started.Reason());
        return false;
    }
    (void)client_->Subscribe(prefix_ + "/+/set/+");  // made again at every connection
    if (!s_.discoveryPrefix.empty())
        (void)client_->Subscribe(s_.discoveryPrefix + "/status");
    return true;
}

void BrokerDoor::Watch(std::vector<pollfd>& fds) { fds.push_back({client_ ? client_->WakeFd() : -1, POLLIN, 0}); }

void BrokerDoor::Ready(const pollfd* fds, size_t count)
{
    if (count == 1 && fds[0].revents != 0)
        TakeEvents();
}

void BrokerDoor::TakeEvents()
{
    for (const platform::MqttEvent& e : client_->TakeEvents()) {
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
                refused_ = true;
                owner_.End();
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
void BrokerDoor::Accept(const platform::MqttMessage& m)
{
    // PREFIX/<address>/set/<command>: the subscription's filter gives that form.
    const std::string command = m.topic.substr(m.topic.rfind('/') + 1);
    const std::string address
        = m.topic.substr(prefix_.size() + 1, m.topic.size() - command.size() - prefix_.size() - 6);
    LineRequest r = OneShotRequest(door_, address, command, m.payload, platform::GetMicros());
    if (m.retained) {
        // A command kept by the broker is from the past: never run it.
        owner_.Log("Command " + TerminalText(r.name) + " ignored: it was kept by the broker");
        return;
    }
    // A board not on the line answers under "-".
    const auto addresses = owner_.Addresses();
    const bool known = r.refusal.find("no board") == std::string::npos
        && std::find(addresses.begin(), addresses.end(), r.address) != addresses.end();
    r.done = [this, responseTopic = m.responseTopic, correlation = m.correlationData, known](
                 const LineRequest& request, const LineOutcome& outcome) {
        if (!client_)
            return;
        const std::string topic = responseTopic.empty()
            ? prefix_ + "/" + (known ? std::to_string(request.address) : "-") + "/result"
            : responseTopic;
        (void)client_->Publish(topic, ResponseJson(request, outcome, platform::GetMicros()), false, correlation);
    };
    owner_.Submit(std::move(r));
}

void BrokerDoor::PublishBoards(bool all, const RoundReport& report)
{
    if (!client_ || !client_->Connected())
        return;
    for (size_t i = 0; i < report.boards.size(); ++i) {
        const RoundReport::Board& b = report.boards[i];
        const std::string base = prefix_ + "/" + std::to_string(b.address);
        // QoS 0: a state goes out again within a round when it changes, and
        // whole again at every connection; an acknowledgement per round
        // would cost the network thread a wake-up for nothing.
        if ((all || b.stateJson != published_[i]) && client_->Publish(base + "/state", b.stateJson, true, {}, 0).Ok())
            published_[i] = b.stateJson;
        const int available = b.available ? 1 : 0;
        if ((all || available != availability_[i])
            && client_->Publish(base + "/availability", available ? "online" : "offline", true).Ok())
            availability_[i] = available;
    }
}

void BrokerDoor::PublishAll(const RoundReport& report)
{
    republish_ = false;
    if (!client_->Publish(prefix_ + "/status", "online", true)) {
        republish_ = true;  // not connected after all: at the next connection
        return;
    }
    if (!s_.discoveryPrefix.empty())
        for (const RoundReport::Board& b : report.boards)
            for (const auto& [topic, payload] : DiscoveryMessages(discovery_, b.address))
                (void)client_->Publish(topic, payload, true);
    PublishBoards(true, report);
}

void BrokerDoor::RoundEnded(const RoundReport& report)
{
    if (!client_)
        return;
    if (republish_)
        PublishAll(report);
    else
        PublishBoards(false, report);
    // What each door has asked of the line, when it changed.
    if (client_->Connected() && report.doorsJson != requests_
        && client_->Publish(prefix_ + "/requests", report.doorsJson, true, {}, 0).Ok())
        requests_ = report.doorsJson;
}

void BrokerDoor::Close()
{
    if (client_ && !refused_)
        (void)client_->Finish(prefix_ + "/status", "offline");
}

}  // namespace serve
