// Device texts that name a serial device server instead of a device node:
// "tcp://HOST:PORT" (the line's bytes as they are), "rfc2217://HOST:PORT"
// (Telnet, the line settings carried too) and "unix:PATH" (a line that a
// program on this machine shares on a Unix socket: the bytes as they are).
// HOST is a name, an IPv4 address or an IPv6 address in brackets; PORT a
// number; PATH an absolute path.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Result.h"

namespace platform {

enum class NetProtocol : uint8_t { RawTcp, Rfc2217, Unix };

struct NetTarget {
    NetProtocol protocol = NetProtocol::RawTcp;
    std::string host;  // without the brackets of an IPv6 address
    std::string port;  // decimal, 1 to 65535
    std::string path;  // the socket of unix:PATH; host and port are then empty
};

// The longest path a Unix socket's address holds (sun_path without its NUL).
constexpr size_t UnixPathMax = 107;

// Whether the text names a device server: its scheme alone decides, before
// anything takes the text for a path. A malformed rest is refused by
// ParseNetDeviceText when the channel opens.
bool IsNetworkDeviceText(const std::string& text);

// Reads a device server's text; a failure when it is malformed (no port, a
// port out of range, a host with characters no host name has, a socket path
// that is relative, too long or holds a control character), its reason
// saying what is wrong without repeating the text.
Result<NetTarget> ParseNetDeviceText(const std::string& text);

// Why this build cannot reach the device server that `device` names; empty
// when it can (the Windows build reaches tcp:// and rfc2217://, not unix:).
std::string NetworkDeviceUnavailable(const std::string& device);

// "raw TCP", "RFC 2217" or "Unix socket".
const char* NetProtocolName(NetProtocol protocol);

}  // namespace platform
