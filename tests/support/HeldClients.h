// Connections held on a shared line that never finish a frame: silent
// ones, and stalled ones that sent a frame's first two bytes and no more,
// as a careless or hostile client leaves them.
#pragma once
#include <string>
#include <vector>

// A Unix socket connected to path, or -1 with errno set.
int ConnectUnix(const std::string& path);

class HeldClients {
public:
    HeldClients() = default;
    ~HeldClients();
    HeldClients(HeldClients&& other) noexcept;
    HeldClients& operator=(HeldClients&&) = delete;
    HeldClients(const HeldClients&) = delete;
    HeldClients& operator=(const HeldClients&) = delete;

    // silent connections, then stalled ones, to a Unix socket.
    static HeldClients Unix(const std::string& path, int silent, int stalled);
    // The same to 127.0.0.1:port, from the addresses in turn.
    static HeldClients Tcp(int port, const std::vector<std::string>& from, int silent, int stalled);

    // How many of them connected.
    int Connected() const;

private:
    void Add(int fd, bool stalled);
    std::vector<int> fds_;
};
