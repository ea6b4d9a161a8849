// Device texts that name a serial device server on the network instead of a
// device node: "tcp://HOST:PORT" (the line's bytes as they are) and
// "rfc2217://HOST:PORT" (Telnet, the line settings carried too). HOST is a
// name, an IPv4 address or an IPv6 address in brackets; PORT a number.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Result.h"

namespace platform {

enum class NetProtocol : uint8_t { RawTcp, Rfc2217 };

struct NetTarget {
    NetProtocol protocol = NetProtocol::RawTcp;
    std::string host;  // without the brackets of an IPv6 address
    std::string port;  // decimal, 1 to 65535
};

// Whether the text names a device server: its scheme alone decides, before
// anything takes the text for a path. A malformed rest is refused by
// ParseNetDeviceText when the channel opens.
bool IsNetworkDeviceText(const std::string& text);

// Reads a device server's text; a failure when it is malformed (no port, a
// port out of range, a host with characters no host name has), its reason
// saying what is wrong without repeating the text.
Result<NetTarget> ParseNetDeviceText(const std::string& text);

// "raw TCP" or "RFC 2217".
const char* NetProtocolName(NetProtocol protocol);

}  // namespace platform
