// The options of serve, read into ServeOptions, and the names a topic is made of.
#include "serve/ServeOptions.h"

#include <algorithm>
#include <cctype>

#include "words/CommandWords.h"
#include "platform/NetAddress.h"
#include "support/TerminalText.h"

namespace serve {
using namespace words;

namespace {

// "0,3,5": distinct addresses 0 to 7, in the order given.
bool ReadAddresses(const std::string& text, std::vector<int>& addresses)
{
    // Addresses are appended as they are read, so after a false return the list may hold those
    // before the bad one.
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        // For the last item comma is npos, and npos - from is still longer than what remains, so
        // substr takes the rest. After a trailing comma from equals the length, which substr
        // allows, giving an empty item.
        const auto a = Number(text.substr(from, comma - from), 0, 7);
        // A repeated address is refused, not skipped: "3,3" fails at its second item.
        if (!a || std::find(addresses.begin(), addresses.end(), *a) != addresses.end())
            return false;
        addresses.push_back(*a);
        if (comma == std::string::npos)
            return true;
        from = comma + 1;
    }
}

}  // namespace

// The return value says whether name is an option of serve, not whether its value is good. A bad
// value still returns true and is told through error, which is not cleared here, so the caller
// must pass it empty and look at it afterwards. Fields may be set even when error is.
bool TakeServeOption(const std::string& name, const std::string& value, ServeOptions& s, std::string& error)
{
    // Checks just that a value was given; whether a named file can be read shows when it is
    // opened.
    auto needs = [&](const char* what) {
        if (value.empty())
            error = name + " needs " + what;
    };
    if (name == "--addresses") {
        // A later --addresses replaces an earlier one. ReadAddresses appends and refuses repeats,
        // so without the clear "0,3" after "0" would fail.
        s.addresses.clear();
        s.scanFirst = value == "all";
        if (!s.scanFirst && !ReadAddresses(value, s.addresses))
            error = "--addresses needs distinct addresses 0 to 7 separated by commas (e.g. 0,3,5), or all";
    } else if (name == "--mqtt") {
        s.mqttUrl = value;
        if (!ParseBrokerUrl(value))
            error = "--mqtt needs mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not \"" + value + "\"";
    } else if (name == "--mqtt-ca") {
        s.caFile = value;
        needs("a file");
    } else if (name == "--mqtt-user") {
        s.user = value;
        needs("a name");
    } else if (name == "--mqtt-password-file") {
        s.passwordFile = value;
        needs("a file");
    } else if (name == "--topic") {
        s.topic = value;
        // + and # are MQTT's wildcards, which a topic published to may not contain.
        const bool wild = value.find_first_of("+#") != std::string::npos;
        // The cast matters where char is signed: bytes of UTF-8 letters would be negative there
        // and pass for control characters.
        const bool control = std::any_of(value.begin(), value.end(), [](char c) { return (unsigned char)c < 32; });
        // The test for empty comes first because front() and back() need at least one character.
        if (value.empty() || wild || control || value.front() == '/' || value.back() == '/')
            error = "--topic needs a topic prefix without +, #, control characters or a leading or trailing /";
    } else if (name == "--offline-after") {
        const auto n = Number(value, 1, 1000);
        s.offlineAfter = n.value_or(0);
        if (!n)
            error = "--offline-after needs a whole number 1 to 1000";
    } else if (name == "--discovery-prefix") {
        s.discoveryPrefix = value;  // empty: no discovery
        if (value.find_first_of("+#") != std::string::npos)
            error = "--discovery-prefix may not hold + or #";
    } else if (name == "--log") {
        s.logPath = value;
        needs("a file");
    } else if (name == "--http") {
        const auto at = ParseListenAddress(value);
        // A bad address leaves the host empty, which the rest of serve reads as no browser
        // console.
        s.httpHost = at ? at->first : std::string();
        s.httpPort = at ? at->second : 0;
        if (!at)
            error = "--http needs [ADDR:]PORT, e.g. 8080 or 0.0.0.0:8080, not \"" + TerminalText(value) + "\"";
    } else if (name == "--max-wait") {
        const auto ms = Milliseconds(value, 3600);
        s.maxWaitMs = ms.value_or(0);
        // Milliseconds gets the upper limit in seconds; the lower one is tested here, 0.01 s being
        // 10 ms.
        if (!ms || *ms < 10)
            error = "--max-wait needs seconds from 0.01 to 3600, not \"" + TerminalText(value) + "\"";
    } else if (name == "--share") {
        // A path names a local socket; a port, or ADDR:PORT, a TCP one.
        if (value.find('/') != std::string::npos) {
            // Unlike --http, repeated --share options add up, each with a socket of its own.
            s.sharePaths.push_back(value);
        } else if (const auto at = ParseListenAddress(value)) {
            s.shareTcp.push_back(*at);
        } else {
            error = "--share needs a socket's path (/run/merovin/line.sock) or [ADDR:]PORT, not \""
                + TerminalText(value) + "\"";
        }
    } else if (name == "--http-tokens") {
        s.httpTokens = value;
        needs("a file");
    } else if (name == "--http-cert") {
        s.httpCert = value;
        needs("a file");
    } else if (name == "--http-key") {
        s.httpKey = value;
        needs("a file");
    } else {
        return false;
    }
    return true;
}

bool AnyServeOption(const ServeOptions& s)
{
    // Fields with a default of their own are compared with a fresh ServeOptions, so a changed
    // default needs no change here. httpPort is not tested, because it is set together with
    // httpHost. A new option needs its own term in this list.
    const ServeOptions none;
    return !s.addresses.empty() || s.scanFirst || !s.mqttUrl.empty() || !s.caFile.empty() || !s.user.empty()
        || !s.passwordFile.empty() || !s.topic.empty() || s.offlineAfter != none.offlineAfter
        || s.discoveryPrefix != none.discoveryPrefix || !s.logPath.empty() || !s.httpHost.empty()
        || !s.httpTokens.empty() || s.maxWaitMs != none.maxWaitMs || !s.sharePaths.empty() || !s.shareTcp.empty()
        || !s.httpCert.empty() || !s.httpKey.empty();
}

std::string CheckServeOptions(const ServeOptions& s)
{
    // The two tests differ when exactly one option was given; both or neither pass. The
    // certificate and key below are paired the same way.
    if (s.httpHost.empty() != s.httpTokens.empty())
        return "--http and --http-tokens FILE go together";
    if (s.httpCert.empty() != s.httpKey.empty())
        return "--http-cert FILE and --http-key FILE go together";
    if (!s.httpCert.empty() && s.httpHost.empty())
        return "--http-cert and --http-key belong to the browser console (--http)";
    // A password file alone is no broker option: the service always names
    // one (its credential, empty where the site keeps none), and what it holds
    // is judged when it is read (CheckBrokerLogin).
    const bool anyBrokerOption = !s.caFile.empty() || !s.user.empty() || !s.topic.empty();
    const bool share = !s.sharePaths.empty() || !s.shareTcp.empty();
    // This return must come before the URL is parsed, since an empty URL is no broker address.
    // With a broker option but no --mqtt the code goes on, and the missing broker is reported
    // below.
    if (s.mqttUrl.empty() && (!s.httpHost.empty() || share) && !anyBrokerOption)
        return {};  // a browser console or a shared line, without a broker
    const auto broker = ParseBrokerUrl(s.mqttUrl);
    if (!broker)
        return "serve needs the broker (--mqtt mqtt://HOST[:PORT]), the browser console (--http PORT), a shared line (--share PATH), or more of them";
    // From here on broker holds a value. This test and the next tie the CA file to TLS both ways:
    // neither goes without the other.
    if (!s.caFile.empty() && !broker->tls)
        return "--mqtt-ca belongs to an mqtts:// broker";
    if (broker->tls && s.caFile.empty())
        return "an mqtts:// broker needs the CA that signed its certificate: --mqtt-ca FILE";
    // Tests just that a file is named; an empty one is found by CheckBrokerLogin once it has been
    // read.
    if (!s.user.empty() && s.passwordFile.empty())
        return "--mqtt-user needs its password: --mqtt-password-file FILE";
    return {};
}

std::string CheckBrokerLogin(const ServeOptions& s, const std::string& password)
{
    // Name and password must both be there or both be missing; neither means a login without a
    // name. Serve calls this before it opens any door and ends with the usage status when the
    // result is not empty.
    if (password.empty() && !s.user.empty())
        return "--mqtt-user " + TerminalText(s.user) + " needs its password, but the password file "
            + TerminalText(s.passwordFile) + " is empty";
    if (!password.empty() && s.user.empty())
        return "the password file " + TerminalText(s.passwordFile)
            + " holds a password, but no --mqtt-user names whose it is";
    return {};
}

std::optional<std::pair<std::string, int>> ParseListenAddress(const std::string& text)
{
    if (const auto port = Number(text, 0, 65535))
        return std::make_pair(std::string("127.0.0.1"), *port);
    // The scheme is put in front just to suit the device address parser, which then splits host
    // and port.
    const auto target = platform::ParseNetDeviceText("tcp://" + text);
    if (!target)
        return std::nullopt;
    const auto port = Number(target->port, 0, 65535);
    if (!port)
        return std::nullopt;
    return std::make_pair(target->host, *port);
}

bool LoopbackAddress(const std::string& host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::optional<BrokerAddress> ParseBrokerUrl(const std::string& url)
{
    BrokerAddress b;
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        b.tls = true;
        // 8883 is the registered port of MQTT over TLS; a plain URL keeps the port BrokerAddress
        // starts with. Either one is used only if the URL names none.
        b.port = 8883;
    } else {
        return std::nullopt;
    }
    // The device servers' reader knows names, addresses and ports already.
    const auto target = platform::ParseNetDeviceText("tcp://"
        + (rest.find(':') == std::string::npos || rest.back() == ']' ? rest + ":" + std::to_string(b.port) : rest));
    if (!target)
        return std::nullopt;
    b.host = target->host;
    // stoi throws on text that is not a number, so this relies on the parser having accepted the
    // port.
    b.port = std::stoi(target->port);
    return b;
}

std::string TopicLevel(const std::string& text)
{
    std::string level = text;
    // Each unfit character becomes one underscore: "a/b+c" gives "a_b_c". Different texts can
    // therefore end up with the same level. The unsigned cast leaves UTF-8 bytes as they are.
    for (char& c : level)
        if (c == '+' || c == '#' || c == '/' || (unsigned char)c < 32 || c == 127)
            c = '_';
    // An empty text would make an empty topic level, so it becomes "_".
    return level.empty() ? "_" : level;
}

std::string LineTopicName(const std::string& device)
{
    if (platform::IsNetworkDeviceText(device)) {
        const auto target = platform::ParseNetDeviceText(device);
        if (target && target->protocol != platform::NetProtocol::Unix)  // a share: its socket's name below
            return TopicLevel(target->host + "_" + target->port);
    }
    // Takes what follows the last slash, so "/dev/ttyUSB0" gives "ttyUSB0". Without a slash rfind
    // returns npos, npos + 1 wraps to 0, and the whole text is used.
    return TopicLevel(device.substr(device.rfind('/') + 1));
}

}  // namespace serve
