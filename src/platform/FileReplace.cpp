// Replacing a file through a new file beside it and a rename: rename() swaps
// the directory entry in one step, so readers and a crash see either file.
#include "platform/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Fail(std::string* failure, const std::string& what)
{
    if (failure)
        *failure = what + ": " + std::strerror(errno);
    return false;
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

// A new file of that name, created by this call alone (mode 0666 less the
// umask, as any new file of the program); its descriptor, or -1.
int CreateBeside(const std::string& target, std::string& name)
{
    const std::string stem = DirectoryOf(target) + "/." + NameOf(target) + ".";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        name = stem + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".new";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Makes the rename itself durable; a failure here leaves a complete file
// under one of the two names, so it is not reported.
void SyncDirectory(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

bool ReplaceFileContents(const std::string& path, const std::string& text, std::string* failure)
{
    const std::string target = LinkTarget(path);
    struct stat old { };
    if (::lstat(target.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) {
        // A loop of links (or too long a chain): renaming over the last link
        // would silently turn it into a file.
        errno = ELOOP;
        return Fail(failure, path);
    }
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        if (failure)
            *failure = target + ": not a regular file";
        return false;
    }

    std::string name;
    const int fd = CreateBeside(target, name);
    if (fd < 0)
        return Fail(failure, "new file beside " + target);

    std::string failed;  // the first step that did not succeed, with its reason
    auto check = [&](bool ok, const std::string& what) {
        if (!ok && failed.empty())
            failed = what + ": " + std::strerror(errno);
    };
    if (exists) {
        // Owner first: a change of owner may clear set-id bits, which fchmod
        // then restores. Only root may give a file away; the mode is kept anyway.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) { }
        check(::fchmod(fd, old.st_mode & 07777) == 0, "permissions of " + name);
    }
    if (failed.empty())
        check(WriteAll(fd, text), name);
    if (failed.empty())
        check(::fsync(fd) == 0, "flush of " + name);
    check(::close(fd) == 0, name);
    if (failed.empty())
        check(::rename(name.c_str(), target.c_str()) == 0, "rename to " + target);
    if (!failed.empty()) {
        ::unlink(name.c_str());
        if (failure)
            *failure = failed;
        return false;
    }
    SyncDirectory(DirectoryOf(target));
    return true;
}

}  // namespace platform
