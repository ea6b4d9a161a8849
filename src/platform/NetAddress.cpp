// Reading the device text of a serial device server.
#include "platform/NetAddress.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

// Turns a device text into a NetTarget, or into a Failure with a reason that can be shown. The
// scheme picks the route: unix: hands the rest to UnixTarget, while the two TCP schemes share the
// splitting and checking of HOST:PORT. Only the text is examined; no name is looked up and no
// socket opened.
constexpr const char* RawScheme = "tcp://";
constexpr const char* TelnetScheme = "rfc2217://";
constexpr const char* UnixScheme = "unix:";
constexpr size_t HostMax = 253;  // the longest DNS name

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    // The size test comes first because std::equal reads as many characters of text as the prefix
    // has.
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
        return std::tolower(static_cast<unsigned char>(t)) == p;  // the prefix is lower case
    });
}

// Letters, digits, '-' and '.' (a name or an IPv4 address); for a bracketed
// IPv6 address hexadecimal digits, ':' and '.'.
bool HostCharsOk(const std::string& host, bool bracketed)
{
    // True for an empty host, which the caller refuses itself. A zone such as "%eth0" after an
    // IPv6 address fails at the '%'.
    return std::all_of(host.begin(), host.end(), [bracketed](char c) {
        const auto u = static_cast<unsigned char>(c);
        return bracketed ? std::isxdigit(u) || c == ':' || c == '.' : std::isalnum(u) || c == '-' || c == '.';
    });
}

// A socket's path: absolute, short enough for the socket's address, and
// without control bytes (it is shown in lines and messages).
Result<NetTarget> UnixTarget(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return Failure{"the socket's path must be absolute (unix:/PATH)"};
    if (path.size() > UnixPathMax)
        return Failure{"the socket's path is longer than " + std::to_string(UnixPathMax) + " bytes"};
    // Without the cast, bytes of 0x80 and above could be negative and count as control characters,
    // refusing UTF-8 paths.
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }))
        return Failure{"the socket's path holds a control character"};
    NetTarget target;
    target.protocol = NetProtocol::Unix;
    target.path = path;
    return target;
}

}  // namespace

bool IsNetworkDeviceText(const std::string& text)
{
    return StartsWithNoCase(text, RawScheme) || StartsWithNoCase(text, TelnetScheme)
        || StartsWithNoCase(text, UnixScheme);
}

Result<NetTarget> ParseNetDeviceText(const std::string& text)
{
    NetTarget target;
    std::string rest;
    if (StartsWithNoCase(text, RawScheme)) {
        target.protocol = NetProtocol::RawTcp;
        rest = text.substr(std::string(RawScheme).size());
    } else if (StartsWithNoCase(text, TelnetScheme)) {
        target.protocol = NetProtocol::Rfc2217;
        rest = text.substr(std::string(TelnetScheme).size());
    } else if (StartsWithNoCase(text, UnixScheme)) {
        return UnixTarget(text.substr(std::string(UnixScheme).size()));
    } else {
        return Failure{"not a device server (tcp://HOST:PORT, rfc2217://HOST:PORT or unix:PATH)"};
    }
    // The last colon is the separator, since an IPv6 address has its own: "[::1]:4001" splits into
    // "[::1]" and "4001".
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos)
        return Failure{"no port number (HOST:PORT)"};
    std::string host = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1);
    // The size test keeps a lone "[" from counting as a pair, which would make size() - 2 below
    // wrap around.
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed)
        host = host.substr(1, host.size() - 2);
    if (host.empty() || host.size() > HostMax || !HostCharsOk(host, bracketed)
        || (!bracketed && host.find(':') != std::string::npos))
        return Failure{"not a host name or address"};
    // At most five digits keeps std::stoi within 99999, and it is never called on an empty or
    // non-numeric port, where it would throw.
    const bool digits = !port.empty() && port.size() <= 5
        && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535)
        return Failure{"the port must be a number from 1 to 65535"};
    target.host = host;
    // Written back from the number, so leading zeros go: "00080" becomes "80".
    target.port = std::to_string(std::stoi(port));
    return target;
}

const char* NetProtocolName(NetProtocol protocol)
{
    switch (protocol) {
    case NetProtocol::Rfc2217:
        return "RFC 2217";
    case NetProtocol::Unix:
        return "Unix socket";
    default:
        return "raw TCP";
    }
}

}  // namespace platform
