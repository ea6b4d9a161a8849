// The shell habits shared by the three programs; see Shell.h.
#include "shell/Shell.h"

#if !defined(_WIN32)
#include <stdio_ext.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace shell {

std::string VersionText(const std::string& program) { return program + " " MEROVIN_VERSION "\n"; }

int UsageError(const std::string& program, const std::string& what)
{
    // One line, so that a script's log keeps the reason with the way to help.
    std::fprintf(stderr, "%s: %s. Try '%s --help'.\n", program.c_str(), what.c_str(), program.c_str());
    return UsageStatus;
}

int EndOutput(const std::string& program, int status, int failureStatus)
{
    // As the standard tools do: an earlier failed write, or a close that
    // failed with bytes still to write or for another reason than an
    // already closed descriptor, means output was lost.
    const bool failedBefore = std::ferror(stdout) != 0;
#if defined(_WIN32)
    // Windows' C library does not tell what its buffer holds: a close that
    // failed is taken to have lost output.
    const bool pending = true;
#else
    const bool pending = __fpending(stdout) != 0;
#endif
    errno = 0;
    const bool closeFailed = std::fclose(stdout) != 0;
    const int closeErrno = errno;
    if (!failedBefore && !(closeFailed && (pending || closeErrno != EBADF)))
        return status;
    if (closeFailed && closeErrno != 0)
        std::fprintf(stderr, "%s: write error: %s\n", program.c_str(), std::strerror(closeErrno));
    else
        std::fprintf(stderr, "%s: write error\n", program.c_str());
    return status != 0 ? status : failureStatus;
}

}  // namespace shell
