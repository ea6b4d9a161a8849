// Random bytes from the system's generator (BCryptGenRandom).
#include "platform/Random.h"

#include <windows.h>
#include <bcrypt.h>

#include "platform/win/WinText.h"

namespace platform {

// Fills a string of count bytes in place from the system's preferred generator; on failure the
// caller gets the status in a Failure and no bytes.
Result<std::string> RandomBytes(size_t count)
{
    std::string bytes(count, '\0');
    // Nothing to fill, so the generator is not called.
    if (count == 0)
        return bytes;
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), ULONG(count),
        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0)
        return Failure{"random bytes: the system's generator failed (status " + std::to_string(unsigned(status)) + ")"};
    return bytes;
}

}  // namespace platform
