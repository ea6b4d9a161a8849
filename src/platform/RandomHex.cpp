// Random bytes written as text, whatever system gave them.
#include "platform/Random.h"

#include <cstdio>

namespace platform {

Result<std::string> RandomHex(size_t count)
{
    const Result<std::string> bytes = RandomBytes(count);
    if (!bytes)
        return Failure{bytes.Reason(), bytes.Error()};
    std::string hex;
    for (const unsigned char b : *bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

}  // namespace platform
