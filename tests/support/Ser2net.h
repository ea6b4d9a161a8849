// Debian's ser2net, started and stopped by a test in front of a device (the
// simulator's pseudo-terminal), on a port of 127.0.0.1 that the test found
// free: raw TCP or RFC 2217. Its configuration is written into the test's
// own directory; nothing else of the machine's is touched.
#pragma once
#include <memory>
#include <string>

#include "ChildProcess.h"

class Ser2net {
public:
    enum class Mode { Raw, Rfc2217 };
    // Picks the port and writes the configuration; Start runs the server.
    Ser2net(const std::string& dir, const std::string& device, Mode mode);
    ~Ser2net();

    static const char* Program() { return "/usr/sbin/ser2net"; }
    static bool Installed();

    // Starts ser2net and waits until it listens; false when it does not.
    bool Start();
    // Ends it (SIGTERM) and waits until it has gone and no longer listens.
    void Stop();

    int Port() const { return port_; }
    // What the console's [Ports] or --port takes: tcp://127.0.0.1:PORT or rfc2217://127.0.0.1:PORT.
    std::string DeviceText() const;

private:
    std::string dir_;
    std::string config_;
    Mode mode_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// A TCP port of 127.0.0.1 that nothing listens on now (the system picks it).
int FreeLoopbackPort();
// Whether something listens on that port of 127.0.0.1 (from /proc/net/tcp,
// without connecting).
bool ListensOnLoopback(int port);
