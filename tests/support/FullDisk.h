// A full disk for the rest of this process: writes that would make a file
// larger than the limit fail (EFBIG) as they do when no block is left. Meant
// for the child of a death test, so that the limit ends with it.
#pragma once
#include <sys/resource.h>

#include <csignal>
#include <cstddef>

inline void LimitFileSize(size_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);  // a failed write instead of the default ending
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}
