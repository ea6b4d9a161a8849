// A system call made again while a signal interrupts it (EINTR). The
// program's own signal handlers ask the kernel to restart (SA_RESTART), but a
// library's handler may not, and a stopped and continued process sees EINTR
// from some calls whatever the handlers say; a failed open or line setting
// must not stand for that.
#pragma once
#include <cerrno>

namespace platform {

template <class Call>
auto RetryInterrupted(Call call)
{
    decltype(call()) r;
    do {
        r = call();
    } while (r == -1 && errno == EINTR);
    return r;
}

}  // namespace platform
