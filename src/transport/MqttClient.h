// A connection to the site's MQTT broker (MQTT 5, through Debian's
// libmosquitto): publish, subscribe, and what arrives, taken by the caller's
// own thread. The library's network thread connects in the background and
// reconnects after a loss with a wait that grows from 1 s to 30 s; every
// subscription is renewed on each connection, and the caller learns of each
// connection and loss as an event, so that it can publish its retained
// state again. A clean start: the broker keeps no session for us, so nothing
// queued while we were away is ever handed over. A refusal (a login the
// broker does not accept, a certificate that does not verify) may end the
// library's tries for good: the caller hears it as Lost, and a new client
// tries again.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace platform {

struct MqttSettings {
    std::string host;  // a name or an address
    int port = 1883;
    std::string caFile;     // TLS with this CA file when not empty (mqtts://)
    std::string user;       // empty: no user name
    std::string password;   // never logged, never in a reason
    std::string clientId;   // empty: the library makes one
    std::string willTopic;  // retained last will, QoS 1, when not empty
    std::string willPayload;
    int keepAliveSeconds = 30;
};

// A message that arrived, with the MQTT 5 request properties it carried.
struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retained = false;        // a retained message, or one the broker kept
    std::string responseTopic;    // empty when the request carried none
    std::string correlationData;  // empty when it carried none
};

struct MqttEvent {
    enum class Kind { Connected, Lost, Message };
    Kind kind = Kind::Message;
    std::string reason;   // Lost, or a refused connection: the broker's or the system's words
    bool final = false;   // Lost: the library will not try again (a refused login, a certificate that does not verify)
    MqttMessage message;  // Message
};

class MqttClient {
public:
    explicit MqttClient(MqttSettings settings);
    ~MqttClient();  // a clean disconnect (the will is not sent), the thread ended
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Starts connecting in the background. Fails only when the connection
    // cannot even be tried (a CA file that cannot be read, the library refusing the settings).
    Status Start();
    // Subscribes now when connected, and again at every connection.
    Status Subscribe(const std::string& filter, int qos = 1);
    // QoS 1, or 0 for what is sent again soon anyway (no acknowledgement to
    // await). With correlationData, it is carried as the MQTT 5 property.
    // Fails while no connection is up (nothing is queued).
    Status Publish(const std::string& topic, const std::string& payload, bool retain,
        const std::string& correlationData = {}, int qos = 1);
    bool Connected() const;
    // What happened since the last call, oldest first.
    std::vector<MqttEvent> TakeEvents();
    // Readable while events wait (an eventfd); for poll and the event pump.
    int WakeFd() const;
    // Publishes the payload retained on topic, then disconnects cleanly and
    // waits for it to be sent, at most ms: the way to say "offline" at the end.
    Status Finish(const std::string& topic, const std::string& payload, int ms = 1000);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
