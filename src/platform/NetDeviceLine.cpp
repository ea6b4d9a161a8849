// A device server's port over TCP, raw or with RFC 2217, or a shared line's
// socket: what the device does with the connection's bytes, the same on every
// system. The socket's own calls are the system's: NetDevice.cpp (POSIX),
// win/NetDeviceWin.cpp (Winsock).
#include "platform/NetDevice.h"

#include <algorithm>

#include "platform/Events.h"
#include "platform/Ticks.h"

namespace platform {
namespace {

uint8_t TelnetParity(SerialParity parity)
{
    switch (parity) {
    case SerialParity::Odd:
        return telnet::ParityOdd;
    case SerialParity::Even:
        return telnet::ParityEven;
    default:
        return telnet::ParityNone;
    }
}

const char* ParityName(uint32_t value)
{
    switch (value) {
    case telnet::ParityNone:
        return "no parity";
    case telnet::ParityOdd:
        return "odd parity";
    case telnet::ParityEven:
        return "even parity";
    default:
        return "an unknown parity";
    }
}

}  // namespace

Failure NetDevice::Failed(const std::string& reason) const { return {Text + ": " + reason}; }

Result<int> NetDevice::Connect(const std::string& path)
{
    Close();
    Text = path;
    const Result<NetTarget> target = ParseNetDeviceText(path);
    if (!target)
        return Failed(target.Reason());
    Target = *target;
    const Result<int> connected = ConnectToServer(Target, Bounds);
    if (!connected)
        return Failed(connected.Reason());
    return connected;
}

void NetDevice::Begin(int socket)
{
    Socket = socket;
    Lost = false;
    Telnet = telnet::Decoder{};
    Reply.clear();
    AheadPos = AheadEnd = 0;
}

bool NetDevice::SendRaw(const uint8_t* data, size_t count)
{
    const uint32_t start = GetTickCount();
    size_t sent = 0;
    while (sent < count) {
        const long n = SendSome(data + sent, count - sent);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0) {
            Lost = true;
            return false;
        }
        const uint32_t elapsed = GetTickCount() - start;
        if (elapsed >= WriteWaitMs || !AwaitWritable(WriteWaitMs - elapsed))
            return false;
    }
    return true;
}

bool NetDevice::WriteBlock(const uint8_t* data, size_t count, size_t& taken)
{
    taken = 0;
    if (Socket < 0 || Lost)
        return false;
    if (Target.protocol != NetProtocol::Rfc2217) {
        if (!SendRaw(data, count))
            return false;
    } else {
        std::vector<uint8_t> escaped;
        telnet::AppendEscaped(data, count, escaped);
        if (!SendRaw(escaped.data(), escaped.size()))
            return false;
    }
    taken = count;
    return true;
}

bool NetDevice::ReadAhead()
{
    AheadPos = AheadEnd = 0;
    uint8_t raw[sizeof Ahead];
    const long n = Receive(raw, sizeof raw);
    if (n < 0) {
        Lost = true;
        return false;
    }
    if (n == 0)
        return true;  // nothing waits
    if (Target.protocol != NetProtocol::Rfc2217) {
        std::copy_n(raw, size_t(n), Ahead);
        AheadEnd = size_t(n);
    } else {
        AheadEnd = Telnet.Feed(raw, size_t(n), Ahead, Reply);
        if (!Reply.empty()) {
            // Refusals of options nobody asked for: a few bytes, sent at once.
            SendRaw(Reply.data(), Reply.size());
            Reply.clear();
        }
    }
    return true;
}

bool NetDevice::ReadInputQueue(uint32_t& count)
{
    count = 0;
    if (Socket < 0 || Lost)
        return false;
    if (AheadPos == AheadEnd && !ReadAhead())
        return false;
    count = uint32_t(AheadEnd - AheadPos);
    return true;
}

bool NetDevice::ReadQueues(SerialQueues& queues)
{
    queues = SerialQueues{};
    return ReadInputQueue(queues.InQueue) && ReadOutputQueue(queues.OutQueue);
}

bool NetDevice::ReadByte(uint8_t& b)
{
    if (AheadPos == AheadEnd && (Socket < 0 || Lost || !ReadAhead() || AheadPos == AheadEnd))
        return false;
    b = Ahead[AheadPos++];
    return true;
}

bool NetDevice::PurgeInput()
{
    if (Socket < 0)
        return false;
    AheadPos = AheadEnd = 0;
    // What waits in the socket, a read-ahead's worth at a time, each block
    // dropped once its Telnet commands are taken out; bounded, so that a
    // server that streams cannot hold the caller here.
    for (int i = 0; i < 16 && !Lost; ++i) {
        if (!ReadAhead() || AheadEnd == 0)
            break;
        AheadPos = AheadEnd = 0;
    }
    AheadPos = AheadEnd = 0;
    return !Lost;
}

bool NetDevice::TakeDuringNegotiation(uint32_t ms)
{
    WaitForInputOrEvents(Handle(), ms);
    // Data bytes that come before the settings are agreed are the line's:
    // kept for the reader, who purges before each request anyway.
    const size_t kept = AheadEnd;
    uint8_t raw[sizeof Ahead];
    const long n = Receive(raw, sizeof Ahead - kept);
    if (n < 0) {
        Lost = true;
        return false;
    }
    if (n > 0) {
        AheadEnd = kept + Telnet.Feed(raw, size_t(n), Ahead + kept, Reply);
        if (AheadEnd == sizeof Ahead)
            AheadPos = AheadEnd = 0;  // a flood before the settings: dropped
    }
    if (!Reply.empty()) {
        SendRaw(Reply.data(), Reply.size());
        Reply.clear();
    }
    return true;
}

Status NetDevice::ApplyLine(const SerialLine& line)
{
    if (Socket < 0)
        return Failure{"no device is open"};
    if (Target.protocol != NetProtocol::Rfc2217)
        return {};  // the server's port runs as the server (or the share's owner) set it up
    return Negotiate(line);
}

Status NetDevice::Negotiate(const SerialLine& line)
{
    using namespace telnet;
    const uint32_t start = GetTickCount();
    auto left = [&] {
        const uint32_t elapsed = GetTickCount() - start;
        return elapsed >= NegotiateMs ? 0u : NegotiateMs - elapsed;
    };
    // Waits until done() or refused() holds, the connection ends or the time is up.
    auto await = [&](auto done, auto refused, const std::string& what) -> Status {
        for (;;) {
            if (refused())
                return Failed("the server refuses " + what);
            if (done())
                return {};
            const uint32_t ms = left();
            if (ms == 0)
                return Failed(
                    "the server did not agree to " + what + " within " + std::to_string(NegotiateMs / 1000) + " s");
            if (!TakeDuringNegotiation(ms))
                return Failed("the server closed the connection while the line settings were negotiated");
        }
    };

    // The decoder is fresh since Open: what the server offered on its own
    // before now (a purge may have read it) counts as its answer.
    std::vector<uint8_t> out;
    AppendOption(WILL, OptBinary, out);
    AppendOption(DO, OptBinary, out);
    AppendOption(WILL, OptSuppressGoAhead, out);
    AppendOption(DO, OptSuppressGoAhead, out);
    AppendOption(WILL, OptComPort, out);
    if (!SendRaw(out.data(), out.size()))
        return Failed("the connection did not take the option requests");

    // Without binary transmission a Telnet server may change CR and 0xFF in
    // the frames; without the COM port option the line cannot be set.
    const Status agreed = await(
        [&] {
            return Telnet.ServerDo(OptComPort) == Answer::Yes && Telnet.ServerDo(OptBinary) == Answer::Yes
                && Telnet.ServerWill(OptBinary) == Answer::Yes;
        },
        [&] {
            return Telnet.ServerDo(OptComPort) == Answer::No || Telnet.ServerDo(OptBinary) == Answer::No
                || Telnet.ServerWill(OptBinary) == Answer::No;
        },
        "the COM port option (RFC 2217) with binary transmission");
    if (!agreed)
        return agreed;

    struct Setting {
        uint8_t command;
        uint32_t value;
        size_t bytes;
    };
    const Setting settings[] = {
        {SetBaudRate, uint32_t(line.BaudRate), 4},
        {SetDataSize, line.DataBits, 1},
        {SetParity, TelnetParity(line.Parity), 1},
        {SetStopSize, line.StopBits, 1},
    };
    out.clear();
    for (const Setting& s : settings)
        AppendComPortRequest(s.command, s.value, s.bytes, out);
    if (!SendRaw(out.data(), out.size()))
        return Failed("the connection did not take the line settings");

    uint32_t value = 0;
    const Status answered = await(
        [&] {
            for (const Setting& s : settings)
                if (!Telnet.ComPortAnswer(s.command, value))
                    return false;
            return true;
        },
        [] { return false; }, "the line settings (no answer to every one of them)");
    if (!answered)
        return answered;

    const std::string speed = std::to_string(line.BaudRate);
    for (const Setting& s : settings) {
        Telnet.ComPortAnswer(s.command, value);
        if (value == s.value)
            continue;
        switch (s.command) {
        case SetBaudRate:
            return Failed("the server set " + std::to_string(value) + " bit/s instead of " + speed);
        case SetDataSize:
            return Failed(
                "the server set " + std::to_string(value) + " data bits instead of " + std::to_string(line.DataBits));
        case SetParity:
            return Failed(std::string("the server set ") + ParityName(value) + " instead of " + ParityName(s.value));
        default:
            return Failed("the server set stop bits code " + std::to_string(value) + " instead of "
                + std::to_string(line.StopBits));
        }
    }
    return {};
}

}  // namespace platform
