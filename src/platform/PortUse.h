// Who uses a device: the processes that hold it open or locked, and the
// group whose members may open it. Found from /proc and the device node's
// owner; the device itself is never opened. Windows names no holder of a
// COM port to anyone (win/PortUseWin.cpp: none is ever found).
#pragma once
#include <string>
#include <vector>

namespace platform {

// A process that has the device open or holds a lock on it.
struct PortHolder {
    int pid = 0;
    std::string program;  // its command name, empty when it cannot be read
};

// Who uses one device.
struct PortUse {
    // Processes that hold the device open (by the device number of a
    // character device, else by the file itself) or hold a lock on its node;
    // each process once, in pid order.
    std::vector<PortHolder> holders;
    // The kernel writes its console messages to it (procRoot/consoles).
    bool systemConsole = false;
};

// The use of each path, as procRoot shows it. Processes whose descriptors
// cannot be read (other users' ones, for a user who is not root) are seen
// only through their locks in procRoot/locks.
std::vector<PortUse> FindPortUse(const std::string& procRoot, const std::vector<std::string>& paths);

// Whether procRoot/consoles names the device at path as one the kernel
// writes its console messages to.
bool IsSystemConsole(const std::string& procRoot, const std::string& path);

// The group whose members may read and write the device at path, when its
// permissions give that group both; empty otherwise (also for root's group).
std::string GroupToJoin(const std::string& path);

// The command that puts the user running this program into group:
// "adduser NAME GROUP", to be run as root.
std::string JoinGroupCommand(const std::string& group);

}  // namespace platform
