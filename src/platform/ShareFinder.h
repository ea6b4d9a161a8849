// The line that the holder of a serial device shares on a Unix socket
// (merovin-cli serve --share), found by the device's name. A socket is
// trusted only when the process that listens on it, as the kernel tells the
// connecting side (SO_PEERCRED), is a process that holds the device.
#pragma once
#include <string>
#include <vector>

#include "platform/PortUse.h"
#include "platform/Result.h"

namespace platform {

struct FoundShare {
    std::string path;   // the share's socket
    PortHolder holder;  // the holder of the device that listens on it
};

// Where to look. Tests point the roots at trees of their own.
struct ShareLook {
    std::string procRoot = "/proc";
    // The shares' conventional place: RUNDIR/NAME.sock for the device NAME.
    std::string runDir = "/run/merovin";
    // The command name of the program whose listening sockets may be its
    // shares; another holder's sockets (a daemon's control socket) are not.
    std::string sharingProgram = "merovin-cli";
};

// The share of the device at `device`, which `holders` hold (FindPortUse).
// The candidates, in this order:
//  - runDir/NAME.sock, NAME the name of the device node the path leads to
//    (ttyUSB0 also for a /dev/serial/by-id link to it);
//  - the listening Unix sockets with a path of each holder that is the
//    sharing program, matched from its descriptors (procRoot/PID/fd,
//    "socket:[INODE]", readable for the holder's own user and root) to
//    procRoot/net/unix.
// Each is connected to, nothing is sent, and it is closed again; the first
// whose listener is one of the holders is the share. A path that holds a
// control byte or does not fit a socket's address is never tried.
// A failure: errno ENOENT when there was no candidate to try (or none
// answered); EPERM when a socket was refused because another process
// listens on it, the reason naming the socket and that process.
Result<FoundShare> FindShare(
    const std::string& device, const std::vector<PortHolder>& holders, const ShareLook& look = {});

// runDir/NAME.sock for the device at `device` (see FindShare).
std::string ConventionalSharePath(const std::string& device, const std::string& runDir);

}  // namespace platform
