// Who uses a device: descriptors in /proc/PID/fd, locks in /proc/locks, the
// kernel's consoles in /proc/consoles, and the group that owns the node.
#include "platform/PortUse.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {
namespace fs = std::filesystem;
namespace {

// What makes two names one device: the device number of a character device
// (the same device behind another node, e.g. in a container, counts), the
// file itself for anything else.
struct NodeId {
    bool valid = false;
    bool character = false;
    dev_t rdev = 0;
    dev_t dev = 0;
    ino_t ino = 0;

    bool SameDevice(const NodeId& o) const
    {
        if (!valid || !o.valid || character != o.character)
            return false;
        return character ? rdev == o.rdev : dev == o.dev && ino == o.ino;
    }
};

NodeId IdOf(const std::string& path)
{
    struct stat st { };
    NodeId id;
    if (::stat(path.c_str(), &st) != 0)
        return id;
    id.valid = true;
    id.character = S_ISCHR(st.st_mode);
    id.rdev = st.st_rdev;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return id;
}

bool AllDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit((unsigned char)c); });
}

std::string ProgramName(const fs::path& procRoot, int pid)
{
    std::ifstream in(procRoot / std::to_string(pid) / "comm");
    std::string name;
    std::getline(in, name);
    return name;
}

void AddHolder(std::vector<PortHolder>& holders, const fs::path& procRoot, int pid)
{
    for (const PortHolder& h : holders)
        if (h.pid == pid)
            return;
    holders.push_back({pid, ProgramName(procRoot, pid)});
}

void FindOpeners(const fs::path& procRoot, const std::vector<NodeId>& ids, std::vector<PortUse>& result)
{
    std::error_code ec;
    for (const auto& process : fs::directory_iterator(procRoot, ec)) {
        const std::string name = process.path().filename().string();
        if (!AllDigits(name))
            continue;
        const int pid = std::stoi(name);
        std::error_code fdError;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            // stat follows the descriptor's link to the open file itself.
            const NodeId id = IdOf(fd.path().string());
            for (size_t i = 0; i < ids.size(); ++i)
                if (ids[i].SameDevice(id))
                    AddHolder(result[i].holders, procRoot, pid);
        }
    }
}

// Lines of /proc/locks: "1: FLOCK  ADVISORY  WRITE 812 00:19:5 0 EOF", the
// file as major:minor (hexadecimal) of its file system and its inode; a
// waiter's line has "->" after the number and holds nothing.
void FindLockers(const fs::path& procRoot, const std::vector<NodeId>& ids, std::vector<PortUse>& result)
{
    std::ifstream in(procRoot / "locks");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        if (!(fields >> number >> kind) || kind == "->")
            continue;
        if (!(fields >> mode >> access >> pid >> file) || pid <= 0)
            continue;
        unsigned fsMajor = 0, fsMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &fsMajor, &fsMinor, &inode) != 3)
            continue;
        for (size_t i = 0; i < ids.size(); ++i) {
            const NodeId& id = ids[i];
            if (id.valid && fsMajor == major(id.dev) && fsMinor == minor(id.dev) && inode == id.ino)
                AddHolder(result[i].holders, procRoot, int(pid));
        }
    }
}

// Lines of /proc/consoles: "ttyS0  -W- (EC  p a)    4:64", the device
// number (decimal major:minor) last.
void FindConsoles(const fs::path& procRoot, const std::vector<NodeId>& ids, std::vector<PortUse>& result)
{
    std::ifstream in(procRoot / "consoles");
    std::string line;
    while (std::getline(in, line)) {
        const size_t last = line.find_last_of(" \t");
        unsigned devMajor = 0, devMinor = 0;
        if (last == std::string::npos || std::sscanf(line.c_str() + last + 1, "%u:%u", &devMajor, &devMinor) != 2)
            continue;
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i].valid && ids[i].character && ids[i].rdev == makedev(devMajor, devMinor))
                result[i].systemConsole = true;
    }
}

}  // namespace

std::vector<PortUse> FindPortUse(const std::string& procRoot, const std::vector<std::string>& paths)
{
    std::vector<NodeId> ids;
    for (const std::string& path : paths)
        ids.push_back(IdOf(path));
    std::vector<PortUse> result(paths.size());
    FindOpeners(procRoot, ids, result);
    FindLockers(procRoot, ids, result);
    FindConsoles(procRoot, ids, result);
    for (PortUse& use : result)
        std::sort(use.holders.begin(), use.holders.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return result;
}

bool IsSystemConsole(const std::string& procRoot, const std::string& path)
{
    std::vector<PortUse> use(1);
    FindConsoles(procRoot, {IdOf(path)}, use);
    return use[0].systemConsole;
}

std::string GroupToJoin(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0 || st.st_gid == 0)
        return {};
    if (!(st.st_mode & S_IRGRP) || !(st.st_mode & S_IWGRP))
        return {};
    const group* g = ::getgrgid(st.st_gid);
    return g ? std::string(g->gr_name) : std::string();
}

std::string JoinGroupCommand(const std::string& group)
{
    const passwd* user = ::getpwuid(::getuid());
    const std::string name = user ? user->pw_name : std::to_string(::getuid());
    return "adduser " + name + " " + group;
}

}  // namespace platform
