// Walking a user's path name by name from directory descriptors, with the
// shared-sticky-directory rule for links, and the bounded, non-blocking read.
#include "platform/UserPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/Interrupted.h"
#include "platform/Random.h"

namespace platform {
namespace {

constexpr int MaxLinks = 40;  // as many as the kernel follows

// Puts the names of path in front of what into already holds, so a link's target is walked before
// the rest of the path: target "x//./y" in front of {"c"} gives x, y, c. Empty names and "." are
// dropped, but ".." stays, since what it means depends on the directory the walk has reached by
// then.
void Split(const std::string& path, std::deque<std::string>& into)
{
    std::deque<std::string> parts;
    size_t start = 0;
    // After the last name start is path.size() + 1, which ends the loop. A trailing slash only
    // yields one more empty part, so "logs/" splits like "logs".
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = slash + 1;
    }
    into.insert(into.begin(), parts.begin(), parts.end());
}

bool Shared(const struct stat& dir) { return (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH); }

std::string ReadLinkAt(int dirFd, const std::string& name, size_t size)
{
    // readlinkat cuts a long target off silently and adds no terminating zero. The spare room
    // makes a cut visible: for size 10 the buffer has 12 bytes, 11 are accepted, and a full 12
    // counts as cut and gives the empty text that PlaceFile refuses.
    std::vector<char> buf(size + 2);
    const ssize_t n = ::readlinkat(dirFd, name.c_str(), buf.data(), buf.size());
    if (n <= 0 || size_t(n) >= buf.size())
        return {};
    return std::string(buf.data(), size_t(n));
}

const char* KindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

}  // namespace

PlacedFile::~PlacedFile()
{
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

PlacedFile::PlacedFile(PlacedFile&& other) noexcept
    : dirFd_(other.dirFd_)
    , name_(std::move(other.name_))
{
    // Each descriptor has one owner; without this both destructors would close the same number,
    // perhaps after it was given to another file.
    other.dirFd_ = -1;
}

PlacedFile& PlacedFile::operator=(PlacedFile&& other) noexcept
{
    if (this != &other) {
        if (dirFd_ >= 0)
            ::close(dirFd_);
        dirFd_ = other.dirFd_;
        name_ = std::move(other.name_);
        other.dirFd_ = -1;
    }
    return *this;
}

bool PlacedFile::SharedDirectory() const
{
    struct stat dir { };
    // False also when no directory is held or fstat fails.
    return dirFd_ >= 0 && ::fstat(dirFd_, &dir) == 0 && Shared(dir);
}

bool PlacedFile::OwnerTrusted(uid_t owner) const
{
    struct stat dir { };
    // A directory that cannot be examined counts as untrusted, so the caller refuses rather than
    // follows.
    if (dirFd_ < 0 || ::fstat(dirFd_, &dir) != 0)
        return false;
    return !Shared(dir) || owner == ::geteuid() || owner == dir.st_uid;
}

Result<PlacedFile> PlaceFile(const std::string& path)
{
    PlacedFile placed;  // its destructor closes the directory reached when the walk fails
    auto fail = [&](const std::string& why, int error = 0) { return Failure{path + ": " + why, error}; };
    if (path.empty())
        return fail("no file named");

    std::deque<std::string> parts;
    Split(path, parts);
    int dir = RetryInterrupted([&] { return ::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC); });
    placed.dirFd_ = dir;
    if (dir < 0)
        return fail(std::strerror(errno), errno);
    int links = 0;
    while (!parts.empty()) {
        const std::string name = parts.front();
        parts.pop_front();
        struct stat st { };
        if (::fstatat(placed.dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Only the last name may be missing: with "logs/new.txt", a missing new.txt is a
            // result, while a missing logs still has a name behind it and fails with ENOENT.
            if (errno == ENOENT && parts.empty() && name != "..") {
                placed.name_ = name;
                return placed;
            }
            return fail(std::strerror(errno), errno);
        }
        if (S_ISLNK(st.st_mode)) {
            // The count runs over the whole walk and is not reset per name, so two links pointing
            // at each other end at the 41st step instead of looping for ever.
            if (++links > MaxLinks)
                return fail(std::strerror(ELOOP));
            if (!placed.OwnerTrusted(st.st_uid))
                return fail("a symbolic link owned by another user (uid " + std::to_string(st.st_uid)
                    + ") in a directory that everyone may write to (sticky); it is not followed");
            // Some file systems, /proc among them, report size 0 for a link, hence the fallback
            // length.
            const std::string target = ReadLinkAt(placed.dirFd_, name, size_t(st.st_size > 0 ? st.st_size : 4095));
            if (target.empty())
                return fail("the symbolic link " + name + " cannot be read");
            // An absolute target starts again at the root. A relative one goes on from
            // placed.dirFd_, which is still the directory holding the link.
            if (target[0] == '/') {
                const int root = RetryInterrupted([] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); });
                if (root < 0)
                    return fail(std::strerror(errno));
                ::close(placed.dirFd_);
                // The old directory is closed only once the new one is open, so placed holds a
                // valid descriptor on every failing return.
                placed.dirFd_ = root;
            }
            Split(target, parts);
            // The link was the last name and its target has no names of its own, as with "/" or
            // ".".
            if (parts.empty())
                return fail("is a directory");
            continue;
        }
        // The last name is accepted whatever its kind, even a directory; whoever opens it must
        // check. A final ".." is walked like a directory and ends in the failure below the loop.
        if (parts.empty() && name != "..") {
            placed.name_ = name;
            return placed;
        }
        // A directory swapped for a link after the look above is refused here.
        const int next = RetryInterrupted(
            [&] { return ::openat(placed.dirFd_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        if (next < 0) {
            const int err = errno == ELOOP ? ENOTDIR : errno;
            return fail(std::strerror(err), err);
        }
        ::close(placed.dirFd_);
        placed.dirFd_ = next;
    }
    return fail("is a directory");
}

namespace {
std::string ModeText(mode_t mode)
{
    char text[8];
    // The mask leaves at most four octal digits, so the buffer suffices: 0100644 becomes "0644".
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}
}  // namespace

Result<std::string> ReadUserFile(const std::string& path, size_t maxBytes, FileReaders readers)
{
    const bool secret = readers == FileReaders::OwnerOnly;
    const Result<PlacedFile> placed = PlaceFile(path);
    if (!placed && placed.Error() == ENOENT && !secret)
        return std::string();
    if (!placed)
        return Failure{placed.Reason()};
    const int fd = RetryInterrupted([&] {
        return ::openat(placed->DirFd(), placed->Name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) {
        // Saved first, because building the message may change errno.
        const int err = errno;
        // A missing file usually shows up here, since PlaceFile succeeds when only the last name
        // is absent.
        if (err == ENOENT && !secret)
            return std::string();
        return Failure{
            path + ": " + (err == ELOOP ? "a symbolic link put in place after the look" : std::strerror(err)), err};
    }
    std::string text;
    struct stat st { };
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = std::string(KindOf(st.st_mode)) + ", not a regular file";
    else if (secret && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        why = "others may read or write it (mode " + ModeText(st.st_mode) + "); make it its owner's alone: chmod 600";
    else if (secret && st.st_uid != ::geteuid())
        why = "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    else if (uint64_t(st.st_size) > maxBytes)
        why = "larger than " + std::to_string(maxBytes) + " bytes (" + std::to_string(st.st_size) + ")";
    // Skipped when a check above failed. The limit is tested again because st_size was only a
    // snapshot: with maxBytes 100, a file of 90 bytes that grows to 120 is refused, while exactly
    // 100 bytes pass.
    while (why.empty()) {
        char buf[65536];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            why = std::strerror(errno);
        else if (n == 0)
            break;
        else if (text.size() + size_t(n) > maxBytes)
            why = "larger than " + std::to_string(maxBytes) + " bytes (it grew while read)";
        else
            text.append(buf, size_t(n));
    }
    ::close(fd);
    // Text read before an error or past the limit is dropped, never returned in part.
    if (why.empty())
        return text;
    return Failure{path + ": " + why};
}

// Expects a bare name without a directory, since the dot goes in front of the whole text: "dir/x"
// would turn into a name under ".dir".
std::string UnguessableNameBeside(const std::string& name)
{
    // Without the kernel's random bytes the name is still unused (the caller
    // creates it with O_EXCL), only guessable.
    const Result<std::string> hex = RandomHex(8);
    return "." + name + "." + (hex ? *hex : std::string(16, '0')) + ".new";
}

}  // namespace platform
