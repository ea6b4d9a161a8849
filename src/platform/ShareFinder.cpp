// Finding a held device's share: the conventional socket and the holder's
// own listening sockets, each tried and trusted only for the holder.
#include "platform/ShareFinder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/NetAddress.h"
#include "platform/NetConnect.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

// A flag of /proc/net/unix: the socket listens (__SO_ACCEPTCON).
constexpr unsigned long AcceptsConnections = 0x10000;
constexpr unsigned SocketStream = 1;  // Type SOCK_STREAM
constexpr unsigned Unconnected = 1;   // St SS_UNCONNECTED, as a listener is
constexpr uint32_t ConnectMs = 1000;  // a local socket connects at once; the bound is never reached

// The listening stream sockets that have a path, by inode, from lines of
// procRoot/net/unix: "Num RefCount Protocol Flags Type St Inode Path". The
// path is what a program asked to bind: outside text, used only to connect.
std::map<unsigned long, std::string> ListeningSockets(const fs::path& procRoot)
{
    std::map<unsigned long, std::string> sockets;
    std::ifstream in(procRoot / "net" / "unix");
    std::string line;
    while (std::getline(in, line)) {
        unsigned long refs = 0, protocol = 0, flags = 0, inode = 0;
        unsigned type = 0, state = 0;
        int pathAt = -1;
        if (std::sscanf(line.c_str(), "%*[0-9a-fA-F]: %lx %lx %lx %x %x %lu %n", &refs, &protocol, &flags, &type,
                &state, &inode, &pathAt)
                < 6
            || pathAt < 0)
            continue;
        const std::string path = line.substr(size_t(pathAt));
        if ((flags & AcceptsConnections) && type == SocketStream && state == Unconnected && !path.empty()
            && path.front() == '/')
            sockets.emplace(inode, path);
    }
    return sockets;
}

// The inodes of the sockets among the process's descriptors ("socket:[N]").
std::vector<unsigned long> SocketInodes(const fs::path& procRoot, int pid)
{
    std::vector<unsigned long> inodes;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(procRoot / std::to_string(pid) / "fd", ec)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(fd.path(), linkError).string();
        unsigned long inode = 0;
        char end = 0;
        if (!linkError && std::sscanf(target.c_str(), "socket:[%lu%c", &inode, &end) == 2 && end == ']')
            inodes.push_back(inode);
    }
    return inodes;
}

// Whether the path may be tried at all: a socket's address holds it, and it
// has no control byte (it may be named in a line).
bool Triable(const std::string& path) { return ParseNetDeviceText("unix:" + path).Ok(); }

std::vector<std::string> Candidates(
    const std::string& device, const std::vector<PortHolder>& holders, const ShareLook& look)
{
    std::vector<std::string> paths = {ConventionalSharePath(device, look.runDir)};
    const bool anySharer = std::any_of(
        holders.begin(), holders.end(), [&](const PortHolder& h) { return h.program == look.sharingProgram; });
    if (!anySharer)
        return paths;
    const std::map<unsigned long, std::string> listening = ListeningSockets(look.procRoot);
    for (const PortHolder& holder : holders) {
        if (holder.program != look.sharingProgram)
            continue;
        for (const unsigned long inode : SocketInodes(look.procRoot, holder.pid)) {
            const auto it = listening.find(inode);
            if (it != listening.end() && std::find(paths.begin(), paths.end(), it->second) == paths.end())
                paths.push_back(it->second);
        }
    }
    return paths;
}

const PortHolder* HolderWithPid(const std::vector<PortHolder>& holders, int pid)
{
    const auto it = std::find_if(holders.begin(), holders.end(), [pid](const PortHolder& h) { return h.pid == pid; });
    return it == holders.end() ? nullptr : &*it;
}

}  // namespace

std::string ConventionalSharePath(const std::string& device, const std::string& runDir)
{
    std::error_code ec;
    const fs::path node = fs::weakly_canonical(device, ec);
    const std::string name = (ec ? fs::path(device) : node).filename().string();
    return (fs::path(runDir) / (name + ".sock")).string();
}

Result<FoundShare> FindShare(const std::string& device, const std::vector<PortHolder>& holders, const ShareLook& look)
{
    std::string refused;
    for (const std::string& path : Candidates(device, holders, look)) {
        if (!Triable(path))
            continue;
        NetTarget target;
        target.protocol = NetProtocol::Unix;
        target.path = path;
        const Result<int> connected = ConnectToServer(target, {0, ConnectMs});
        if (!connected)
            continue;  // nothing listens there (a stale file): no share, and nothing to say
        const Result<int> peer = SocketPeerPid(*connected);
        ::close(*connected);
        if (!peer) {
            refused += (refused.empty() ? "" : "; ") + path + " is not used: " + peer.Reason();
            continue;
        }
        if (const PortHolder* holder = HolderWithPid(holders, *peer))
            return FoundShare{path, *holder};
        refused += (refused.empty() ? "" : "; ") + path + " is not used: pid " + std::to_string(*peer)
            + " listens on it, not the holder of " + device;
    }
    if (!refused.empty())
        return Failure{refused, EPERM};
    return Failure{"no shared line of " + device + " was found", ENOENT};
}

}  // namespace platform
