// The listening sockets of serve's shared line: a Unix socket at a path,
// given the device's group and mode 0660 so that whoever may open the device
// may use the share and nobody else, or a TCP port; and each client accepted
// with its name (a Unix peer's user and pid, a TCP peer's address and port).
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/Result.h"

namespace platform {

// A client taken from a listener: its non-blocking socket, its name, and
// the peer it counts against: a Unix client's user, a TCP client's address.
struct ShareClient {
    int fd = -1;
    std::string name;  // "anna (pid 4242)", "127.0.0.1:51234"
    std::string peer;  // "uid 1000", "127.0.0.1"
};

class ShareListener {
public:
    // A Unix socket at path with the group and mode 0660. It is made
    // owner-only and given both on its own node, so it is never more open
    // than that. Something at path already: a socket nobody listens on (a
    // killed serve's) is replaced; a live socket, a link or anything else is
    // refused with the reason, never followed.
    static Result<std::unique_ptr<ShareListener>> Local(const std::string& path, gid_t group);
    // A TCP socket on host (an address, or "" for 127.0.0.1) and port.
    static Result<std::unique_ptr<ShareListener>> Tcp(const std::string& host, int port);

    // Closes; a Unix socket's file is removed when it is still this one.
    ~ShareListener();
    ShareListener(const ShareListener&) = delete;
    ShareListener& operator=(const ShareListener&) = delete;

    int Fd() const { return fd_; }
    // The path, or ADDR:PORT (an IPv6 address in brackets) with the port bound.
    const std::string& Where() const { return where_; }
    // A waiting client, or a failure (EAGAIN: none waits).
    Result<ShareClient> Accept();

private:
    ShareListener(int fd, std::string where, bool local, dev_t dev, ino_t ino);

    int fd_ = -1;
    std::string where_;
    bool local_ = false;
    dev_t dev_ = 0;  // the socket file's, for a Unix socket
    ino_t ino_ = 0;
};

// What waits on a client's socket, at most `most` bytes: the bytes (empty
// when the client has closed its end), or a failure (EAGAIN: nothing waits).
Result<std::string> ReceiveSome(int fd, size_t most);
// What the client's socket takes of bytes now, without waiting: how many (0
// when it is full), or a failure (the connection broke).
Result<size_t> SendSome(int fd, const std::string& bytes);
void CloseClient(int fd);

// The group of the device a line is on, read on a descriptor opened for
// that (no read or write of it); for a device server's line, the process's own.
Result<gid_t> LineGroup(const std::string& device);

}  // namespace platform
