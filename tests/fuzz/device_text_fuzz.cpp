// libFuzzer target for a port's device text: only a device server's scheme
// makes a network text, an accepted one has a host of allowed characters and
// a port of 1 to 65535, and writing it out again reads back the same.
#include <cctype>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "platform/NetAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::NetTarget target;
    std::string why;
    const bool parsed = platform::ParseNetDeviceText(text, target, why);
    Require(!parsed || platform::IsNetworkDeviceText(text), "only a server's scheme parses");
    Require(parsed || !why.empty(), "a refusal says why");
    if (!parsed)
        return 0;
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
    platform::NetTarget back;
    Require(platform::ParseNetDeviceText(again, back, why) && back.host == target.host && back.port == target.port
            && back.protocol == target.protocol,
        "written out again, it reads back the same");
    return 0;
}
