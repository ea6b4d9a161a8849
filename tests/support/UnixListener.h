// A listening Unix stream socket at a path, owned by the test: what a program
// that shares its line listens on, or a socket planted under a share's name.
#pragma once
#include <string>

class UnixListener {
public:
    // Binds and listens at path (a file there is replaced). Throws
    // std::runtime_error when it cannot.
    explicit UnixListener(const std::string& path);
    ~UnixListener();
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;

    int Fd() const { return fd_; }
    // The socket's inode, as /proc/PID/fd ("socket:[N]") and /proc/net/unix name it.
    unsigned long Inode() const;
    // One connection accepted within timeoutMs, or -1; the caller closes it.
    int Accept(int timeoutMs = 2000) const;
    // Stops listening and leaves the file behind, as a program that ended
    // without removing its socket does.
    void CloseLeavingFile();

private:
    int fd_ = -1;
};
