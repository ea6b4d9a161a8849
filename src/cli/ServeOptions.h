// The options of merovin-cli serve: the boards on the line, what is asked,
// and the broker it publishes to.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct ServeOptions {
    std::vector<int> addresses;                     // --addresses 0,3,5; empty: the settings' address
    bool scanFirst = false;                         // --addresses all: a scan decides
    std::string mqttUrl;                            // --mqtt mqtt://HOST[:PORT] | mqtts://HOST[:PORT]
    std::string caFile;                             // --mqtt-ca FILE, for mqtts://
    std::string user;                               // --mqtt-user NAME
    std::string passwordFile;                       // --mqtt-password-file FILE (regular, owner-only)
    std::string topic;                              // --topic PREFIX; empty: merovin/<host>/<line>
    int offlineAfter = 3;                           // --offline-after N failed rounds
    std::string discoveryPrefix = "homeassistant";  // --discovery-prefix P; empty: no discovery
    std::string logPath;                            // --log FILE
};

// The broker a URL names.
struct BrokerAddress {
    std::string host;
    int port = 1883;
    bool tls = false;
};

// Takes a serve option; false when the name is not one of them. A bad value
// sets error.
bool TakeServeOption(const std::string& name, const std::string& value, ServeOptions& s, std::string& error);
// Whether a serve option was given, for "belongs to serve".
bool AnyServeOption(const ServeOptions& s);
// What serve needs of them together (a broker, a CA for mqtts only, a user
// with a password file); empty when they fit.
std::string CheckServeOptions(const ServeOptions& s);

// "mqtt://HOST[:PORT]" (1883) or "mqtts://HOST[:PORT]" (8883); HOST a name,
// an IPv4 address or an IPv6 address in brackets. Nothing when malformed.
std::optional<BrokerAddress> ParseBrokerUrl(const std::string& url);

// The line's part of the default topic: the device's name (ttyUSB0), or
// HOST_PORT of a device server; characters a topic level may not hold
// ("+", "#", "/", controls) become "_".
std::string LineTopicName(const std::string& device);
// One topic level made of outside text (a host name), made safe the same way.
std::string TopicLevel(const std::string& text);

}  // namespace cli
