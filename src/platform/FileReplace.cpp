// Replacing a file through a new file beside it and a rename: rename() swaps
// the directory entry in one step, so readers and a crash see either file.
// Every step goes through the directory's descriptor (platform/UserPath).
#include "platform/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Interrupted.h"
#include "platform/UserPath.h"

namespace platform {
namespace {

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// A new file beside the target under a name nobody can guess, created by
// this call alone with the given mode (less the umask); its descriptor, or -1.
int CreateBeside(int dirFd, const std::string& target, mode_t mode, std::string& name)
{
    for (unsigned attempt = 0; attempt < 8; ++attempt) {
        name = UnguessableNameBeside(target);
        const int fd = RetryInterrupted(
            [&] { return ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); });
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Makes the rename itself durable; a failure here leaves a complete file
// under one of the two names, so it is not reported.
void SyncDirectory(int dirFd)
{
    const int fd = RetryInterrupted([&] { return ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::string LinkTarget(const std::string& path)
{
    std::string target = path;
    // As many hops as the kernel itself follows; a loop ends the walk and the
    // replacement then fails at the rename.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st { };
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(target.c_str(), buf.data(), buf.size());
        if (n <= 0 || size_t(n) >= buf.size())
            break;
        const std::string next(buf.data(), size_t(n));
        target = next.front() == '/' ? next : DirectoryOf(target) + "/" + next;
    }
    return target;
}

Status ReplaceFileContents(const std::string& path, const std::string& text)
{
    const Result<PlacedFile> placed = PlaceFile(path);
    if (!placed)
        return placed.AsStatus();
    const int dir = placed->DirFd();
    const std::string& target = placed->Name();
    struct stat old { };
    const bool exists = ::fstatat(dir, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return Failure{
            path + (S_ISLNK(old.st_mode) ? ": a symbolic link put in place after the look" : ": not a regular file")};
    // A file that is there keeps its mode, set below before anything is
    // written; a new one gets what the program's other files get (0666 less
    // the umask).
    std::string name;
    const int fd = CreateBeside(dir, target, exists ? 0600 : 0666, name);
    if (fd < 0)
        return Failure{path + ": new file beside it: " + std::strerror(errno)};

    std::string failed;  // the first step that did not succeed, with its reason
    auto check = [&](bool ok, const std::string& what) {
        if (!ok && failed.empty())
            failed = what + ": " + std::strerror(errno);
    };
    // Owner first: a change of owner may clear set-id bits, which fchmod
    // then restores. Only root may give a file away; the mode is kept anyway.
    if (exists) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) { }
        check(::fchmod(fd, old.st_mode & 07777) == 0, "permissions of " + name);
    }
    if (failed.empty())
        check(WriteAll(fd, text), name);
    if (failed.empty())
        check(RetryInterrupted([&] { return ::fsync(fd); }) == 0, "flush of " + name);
    // Linux releases the descriptor even when close reports EINTR, and the
    // text is on the disk already (fsync above): only another error counts.
    check(::close(fd) == 0 || errno == EINTR, name);
    if (failed.empty())
        check(::renameat(dir, name.c_str(), dir, target.c_str()) == 0, "rename to " + path);
    if (!failed.empty()) {
        ::unlinkat(dir, name.c_str(), 0);
        return Failure{failed};
    }
    SyncDirectory(dir);
    return {};
}

Status CreateOwnerOnlyFile(const std::string& path, const std::string& text)
{
    const Result<PlacedFile> placed = PlaceFile(path);
    if (!placed)
        return placed.AsStatus();
    const int dir = placed->DirFd();
    const std::string& name = placed->Name();
    // O_EXCL: a file (or a link) that appeared meanwhile is never written.
    const int fd = RetryInterrupted(
        [&] { return ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
    if (fd < 0)
        return Failure{path + ": " + std::strerror(errno), errno};
    std::string failed;
    if (::fchmod(fd, 0600) != 0 || !WriteAll(fd, text) || RetryInterrupted([&] { return ::fsync(fd); }) != 0)
        failed = std::strerror(errno);
    // As in ReplaceFileContents: an interrupted close has released the descriptor.
    if (::close(fd) != 0 && errno != EINTR && failed.empty())
        failed = std::strerror(errno);
    if (!failed.empty()) {
        // Half a secret is no secret: nothing stays behind.
        ::unlinkat(dir, name.c_str(), 0);
        return Failure{path + ": " + failed};
    }
    SyncDirectory(dir);
    return {};
}

}  // namespace platform
