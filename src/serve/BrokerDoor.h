// The broker's door: serve's boards on the site's MQTT broker. It publishes
// each board's state and availability when they change, Home Assistant's
// discovery at every connection and when Home Assistant comes back, and
// hands the commands of PREFIX/<address>/set/<command> to the line's owner,
// answering each on PREFIX/<address>/result or the response topic it named.
//
// Topics, under PREFIX (--topic, by default merovin/<host>/<line>):
//   PREFIX/status                  online / offline, retained; offline is also the last will
//   PREFIX/<address>/state         the board's readings and link health as JSON, retained
//   PREFIX/<address>/availability  online / offline, retained
//   PREFIX/<address>/set/<command> commands: start, lap, reset, set-clock, mode, text, mask, out0
//   PREFIX/<address>/result        a command's response, unless it named an MQTT 5 response topic
//   PREFIX/requests                what each door asked of the line: received, sent, busy, expired, refused
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "serve/Door.h"
#include "serve/ServeDiscovery.h"
#include "serve/ServeOptions.h"
#include "transport/MqttClient.h"

namespace serve {

class LineOwner;

// The broker's password from the file of --mqtt-password-file: one line,
// its line end dropped; empty when the file is. A file that is not this
// user's own, or that others may read or write, is refused unread.
platform::Result<std::string> ReadBrokerPassword(const std::string& path);

class BrokerDoor : public Door {
public:
    BrokerDoor(LineOwner& owner, const ServeOptions& s, const std::string& device,
        std::function<void(const std::string&)> complain);
    ~BrokerDoor() override;

    // Starts the client with the login of --mqtt-user and this password
    // (empty: none); false, said, when it cannot.
    bool Connect(const std::string& password);
    // The broker refused the connection for good (a login or a certificate).
    bool Refused() const { return refused_; }
    const std::string& Prefix() const { return prefix_; }

    void Watch(std::vector<pollfd>& fds) override;
    void Ready(const pollfd* fds, size_t count) override;
    void RoundEnded(const RoundReport& report) override;
    void Close() override;

private:
    void TakeEvents();
    void Accept(const platform::MqttMessage& m);
    void PublishBoards(bool all, const RoundReport& report);
    void PublishAll(const RoundReport& report);

    LineOwner& owner_;
    const ServeOptions& s_;
    std::function<void(const std::string&)> complain_;
    const std::string prefix_;
    const DiscoveryNames discovery_;
    size_t door_ = 0;
    std::unique_ptr<platform::MqttClient> client_;
    std::vector<std::string> published_;  // each board's last state
    std::vector<int> availability_;       // each board's last availability: -1 none yet, 0, 1
    std::string requests_;                // the doors' counts last published
    bool refused_ = false;
    bool republish_ = false;
};

}  // namespace serve
