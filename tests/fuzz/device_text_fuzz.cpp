// libFuzzer target for a port's device text: only a device server's scheme
// makes a network text, an accepted one has a host of allowed characters and
// a port of 1 to 65535 (or an absolute socket path without control bytes),
// and writing it out again reads back the same.
#include <cctype>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "platform/NetAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const platform::Result<platform::NetTarget> parsed = platform::ParseNetDeviceText(text);
    Require(!parsed || platform::IsNetworkDeviceText(text), "only a server's scheme parses");
    Require(parsed || !parsed.Reason().empty(), "a refusal says why");
    if (!parsed)
        return 0;
    const platform::NetTarget& target = *parsed;
    if (target.protocol == platform::NetProtocol::Unix) {
        Require(target.host.empty() && target.port.empty(), "a socket has no host or port");
        Require(!target.path.empty() && target.path[0] == '/' && target.path.size() <= platform::UnixPathMax,
            "an absolute path that fits a socket's address");
        for (char c : target.path)
            Require(static_cast<unsigned char>(c) >= 32 && c != 127, "no control byte in the path");
        const platform::Result<platform::NetTarget> back = platform::ParseNetDeviceText("unix:" + target.path);
        Require(back && back->path == target.path, "written out again, it reads back the same");
        return 0;
    }
    Require(!target.host.empty() && target.host.size() <= 253, "a host of 1 to 253 characters");
    for (char c : target.host) {
        const auto u = static_cast<unsigned char>(c);
        Require(std::isalnum(u) || c == '-' || c == '.' || c == ':', "host characters");
    }
    const long port = std::stol(target.port);
    Require(port >= 1 && port <= 65535 && target.port == std::to_string(port), "port 1 to 65535, plain decimal");

    const bool v6 = target.host.find(':') != std::string::npos;
    const std::string again = std::string(target.protocol == platform::NetProtocol::Rfc2217 ? "rfc2217://" : "tcp://")
        + (v6 ? "[" + target.host + "]" : target.host) + ":" + target.port;
    const platform::Result<platform::NetTarget> back = platform::ParseNetDeviceText(again);
    Require(back && back->host == target.host && back->port == target.port && back->protocol == target.protocol,
        "written out again, it reads back the same");
    return 0;
}
