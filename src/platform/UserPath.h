// A file that the user named (the settings file, the log file), reached the
// way the user meant even when the program runs as root and other users may
// plant names in a shared directory: the path is walked one name at a time
// from a directory descriptor, and a symbolic link is followed only where the
// kernel's rule for shared sticky directories (fs.protected_symlinks) would
// follow it, checked here since many machines switch that rule off.
#pragma once
#if !defined(_WIN32)
#include <sys/types.h>
#endif

#include <string>

#include "platform/Result.h"

namespace platform {

#if !defined(_WIN32)
// The directory that holds a named file, open, and the file's name in it.
// The name is never a symbolic link at the time of the walk; whoever opens
// it adds O_NOFOLLOW so that a link swapped in afterwards is refused too.
class PlacedFile {
public:
    PlacedFile() = default;
    ~PlacedFile();
    PlacedFile(PlacedFile&& other) noexcept;
    PlacedFile& operator=(PlacedFile&& other) noexcept;

    // Whether it holds a directory: one PlaceFile gave does, one made empty
    // or moved from does not.
    bool Ok() const { return dirFd_ >= 0; }
    int DirFd() const { return dirFd_; }               // an O_PATH descriptor of the directory
    const std::string& Name() const { return name_; }  // no slash, not "." or ".."

    // Whether the directory is shared: sticky and writable by everyone.
    bool SharedDirectory() const;
    // Whether the kernel's rule for files in a shared directory lets this
    // process use an existing file of that owner (its own or the directory's).
    bool OwnerTrusted(uid_t owner) const;

private:
    friend Result<PlacedFile> PlaceFile(const std::string& path);
    int dirFd_ = -1;
    std::string name_;
};

// Walks path (relative ones from the working directory). A link is followed
// only outside a shared sticky directory, or when its owner is this process's
// effective user or the directory's owner; at most 40 links. The file itself
// need not exist; every directory on the way must. A failure's reason is
// "PATH: why"; its error is the system's (ENOENT: a directory on the way is
// missing), 0 when the link rule refused the path.
Result<PlacedFile> PlaceFile(const std::string& path);
#endif

// The text of the regular file at path: opened once, without blocking (a
// FIFO or a device is refused, never waited on), checked on that descriptor
// to be a regular file of at most maxBytes. No file, or no directory to hold
// it, reads as an empty text. A failure's reason names the file and why.
// A secret (OwnerOnly: a password) must be there, be this user's, and give
// no one else any access; else it is refused unread (a missing one with the
// error ENOENT).
enum class FileReaders { Anyone, OwnerOnly };
Result<std::string> ReadUserFile(const std::string& path, size_t maxBytes, FileReaders readers = FileReaders::Anyone);

#if !defined(_WIN32)
// A name for a new file beside `name` that nobody can guess:
// ".NAME.<16 random hexadecimal digits>.new".
std::string UnguessableNameBeside(const std::string& name);
#endif

}  // namespace platform
