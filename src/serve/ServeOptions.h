// The options of merovin-cli serve: the boards on the line, what is asked,
// the broker it publishes to and the browser console it serves.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "words/CommandWords.h"

namespace serve {

struct ServeOptions {
    std::vector<int> addresses;                     // --addresses 0,3,5; empty: the settings' address
    bool scanFirst = false;                         // --addresses all: a scan decides
    std::string mqttUrl;                            // --mqtt mqtt://HOST[:PORT] | mqtts://HOST[:PORT]
    std::string caFile;                             // --mqtt-ca FILE, for mqtts://
    std::string user;                               // --mqtt-user NAME
    std::string passwordFile;                       // --mqtt-password-file FILE (owner-only; empty: no login)
    std::string topic;                              // --topic PREFIX; empty: merovin/<host>/<line>
    int offlineAfter = 3;                           // --offline-after N failed rounds
    std::string discoveryPrefix = "homeassistant";  // --discovery-prefix P; empty: no discovery
    std::string logPath;                            // --log FILE
    std::string httpHost;                           // --http [ADDR:]PORT; empty: no browser console
    int httpPort = 0;                               // 0: one the system picks
    std::string httpTokens;                         // --http-tokens FILE
    std::vector<words::Query> queries;              // --queries temp,inputs|all: what each round asks
    int maxWaitMs = 2000;                           // --max-wait SECONDS: the longest a request waits
    std::vector<std::string> sharePaths;            // --share PATH: the shared line on a local socket
    std::vector<std::pair<std::string, int>> shareTcp;  // --share [ADDR:]PORT: the shared line on TCP
    std::string httpCert;                           // --http-cert FILE: HTTPS with this certificate (PEM)
    std::string httpKey;                            // --http-key FILE: its private key (PEM, owner-only)
};

// "[ADDR:]PORT" of --http: a bare port is on 127.0.0.1, this machine
// alone; an IPv6 address goes in brackets. Nothing when malformed.
std::optional<std::pair<std::string, int>> ParseListenAddress(const std::string& text);
// Whether an address to listen on is this machine's own (127.0.0.0/8, ::1, localhost).
bool LoopbackAddress(const std::string& host);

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
// What serve needs of them together (a broker or a browser console, a CA
// for mqtts only, a user with a password file, a token file with --http);
// empty when they fit.
std::string CheckServeOptions(const ServeOptions& s);
// Whether the password read from --mqtt-password-file fits --mqtt-user: a
// user needs a password, a password needs its user, and an empty file with
// no user is no login at all (the service's default credential where a site
// keeps no password file). Empty when it fits, else the reason.
std::string CheckBrokerLogin(const ServeOptions& s, const std::string& password);

// "mqtt://HOST[:PORT]" (1883) or "mqtts://HOST[:PORT]" (8883); HOST a name,
// an IPv4 address or an IPv6 address in brackets. Nothing when malformed.
std::optional<BrokerAddress> ParseBrokerUrl(const std::string& url);

// The line's part of the default topic: the device's name (ttyUSB0), or
// HOST_PORT of a device server; characters a topic level may not hold
// ("+", "#", "/", controls) become "_".
std::string LineTopicName(const std::string& device);
// One topic level made of outside text (a host name), made safe the same way.
std::string TopicLevel(const std::string& text);

}  // namespace serve
