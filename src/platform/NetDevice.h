// A serial device server's port, driven as a serial device: the channel
// above it (the "NET" kind) cannot tell it from a tty. Raw TCP and a Unix
// socket (a line another program shares) carry the line's bytes as they
// are; RFC 2217 wraps them in Telnet (IAC doubled out,
// commands taken out of what comes in) and carries the line settings, which
// ApplyLine negotiates and checks against the server's answers.
//
// Every call returns at once or after a bounded wait during which window
// events are handled. What the server sends is read in blocks of the
// read-ahead's size, never more: a server that streams cannot flood memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/NetAddress.h"
#include "platform/NetConnect.h"
#include "platform/SerialDevice.h"
#include "platform/Telnet.h"

namespace platform {

class NetDevice : public SerialDevice {
public:
    NetDevice() = default;
    explicit NetDevice(const NetBounds& bounds)
        : Bounds(bounds)
    {
    }
    ~NetDevice() override;

    // `path` is the device text (tcp://HOST:PORT, rfc2217://HOST:PORT or
    // unix:PATH): resolves and connects; with RFC 2217 offers the options it
    // needs. A failure says "tcp://HOST:PORT: connection refused" and the
    // like; with a required peer (RequirePeer), "unix:PATH: its listener is
    // pid N, not pid M, which holds the port".
    Status Open(const std::string& path) override;
    // From the next Open on, a Unix socket is taken only when the process
    // that listens on it is `pid` (SO_PEERCRED); 0 takes any.
    void RequirePeer(int pid) { RequiredPeer = pid; }
    bool IsOpen() const override { return Socket >= 0; }
#if defined(_WIN32)
    int Handle() const override { return WaitNumber; }
#else
    int Handle() const override { return Socket; }
#endif
    // Raw TCP and a Unix socket: the server's own settings stand, nothing to
    // do. RFC 2217:
    // binary transmission both ways and the server's COM port option agreed,
    // then speed, data bits, parity and stop bits set, each answer checked;
    // all within NegotiateMs.
    Status ApplyLine(const SerialLine& line) override;
    // Drops what was received and not handed out (Telnet commands in it are
    // still obeyed).
    bool PurgeInput() override;
    // Sent bytes are the network's: nothing to drop.
    bool PurgeOutput() override { return Socket >= 0; }
    // No modem lines are driven.
    bool SetDtr(bool) override { return false; }
    bool ReadQueues(SerialQueues& queues) override;
    bool ReadInputQueue(uint32_t& count) override;
    // Bytes the socket has not seen acknowledged yet.
    bool ReadOutputQueue(uint32_t& count) override;
    uint32_t OutputQueueBound() const override { return UINT32_MAX; }
    bool WriteBlock(const uint8_t* data, size_t count, size_t& taken) override;
    size_t ReadAheadCount() const override { return AheadEnd - AheadPos; }
    bool ReadByte(uint8_t& b) override;
    bool Close() override;
    // True when the server closed the connection or it broke.
    bool HungUp() const override;

    static constexpr uint32_t NegotiateMs = 2000;
    static constexpr uint32_t WriteWaitMs = 1000;  // for room in the socket's buffer

private:
    // The socket's own calls (NetDevice.cpp on POSIX, win/NetDeviceWin.cpp):
    // Receive takes what waits, at most max bytes, without waiting: the
    // count, 0 when nothing waits, -1 when the connection ended or broke.
    long Receive(uint8_t* into, size_t max);
    // Sends what the socket takes now: the count, 0 when its buffer is
    // full, -1 when the connection broke.
    long SendSome(const uint8_t* data, size_t count);
    // Waits, handling window events, until the socket takes bytes again;
    // false when ms passed first.
    bool AwaitWritable(uint32_t ms);
    // Open's steps that are the same on every system (NetDeviceLine.cpp):
    // Connect closes what was open, reads the device text and reaches the
    // server, failing with the device named; Begin takes the connected
    // socket as the device's, nothing received or owed yet.
    Result<int> Connect(const std::string& path);
    void Begin(int socket);
    // Reads what waits into the empty read-ahead (Telnet taken out); false
    // when the connection is closed or broken.
    bool ReadAhead();
    // Sends bytes as they are (already escaped); false when the connection
    // does not take them within WriteWaitMs.
    bool SendRaw(const uint8_t* data, size_t count);
    Status Negotiate(const SerialLine& line);
    // Waits (events handled) for received bytes and decodes them, keeping
    // data bytes in the read-ahead; false when the connection ended.
    bool TakeDuringNegotiation(uint32_t ms);
    // The failure of this device: its text, then the reason.
    Failure Failed(const std::string& reason) const;
    // Done unless a peer is required and the connected socket's is another.
    Status CheckPeer(int socket) const;

    NetBounds Bounds;
    int RequiredPeer = 0;
    int Socket = -1;  // on Windows the SOCKET: a kernel handle, which fits 32 bits as every one does
    int Writable = -1;  // epoll descriptor: readable while Socket is writable (POSIX)
#if defined(_WIN32)
    int WaitNumber = -1;  // the socket for the platform's waits (win/Waitables)
#endif
    NetTarget Target;
    std::string Text;  // the device text, for messages
    bool Lost = false;
    telnet::Decoder Telnet;
    std::vector<uint8_t> Reply;  // what the Telnet side owes the server
    uint8_t Ahead[256];
    size_t AheadPos = 0;
    size_t AheadEnd = 0;
};

}  // namespace platform
