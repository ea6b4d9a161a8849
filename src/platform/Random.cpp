// getrandom() may return fewer bytes than asked (a signal, or more than 256
// bytes before the pool is ready): the rest is asked again.
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace platform {

Result<std::string> RandomBytes(size_t count)
{
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Failure{std::string("random bytes: ") + (n < 0 ? std::strerror(errno) : "none given"), n < 0 ? errno : 0};
        got += size_t(n);
    }
    return bytes;
}

}  // namespace platform
