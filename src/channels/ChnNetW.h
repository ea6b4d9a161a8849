// The network channel "NET": a board behind a serial device server, reached
// over TCP (raw, or RFC 2217 with the line settings) or on a Unix socket (a
// line another program shares), its factory and its registration.
#pragma once
#include <memory>

#include "channels/ChnComW.h"
#include "platform/NetDevice.h"

// A serial channel whose device is a device server's port: the same
// parameter text (NAM=NET COM=n BD=9600 PAR=N BIT=8 STOP=1 LRB=20000 REC=OFF),
// the same error words, queues, RS1 gap and LRB limit, so that the link
// cannot tell the two apart. COM n's device text in the port map
// (tcp://HOST:PORT, rfc2217://HOST:PORT or unix:PATH) names the server; Open
// connects to it and, with RFC 2217, negotiates the line settings.
// OpenFailure() then names the server and the reason ("connection refused",
// "name not found").
class TChnNet : public TChnCom {
public:
    TChnNet();
    // The channel on a device of the caller's choosing (other time bounds in tests).
    explicit TChnNet(std::unique_ptr<platform::NetDevice> Device);

    // From the next Open on, the channel carries COM n's frames through the
    // line that process `holder` shares on the Unix socket at `path`, not
    // through COM n's own device, which that process holds; a socket on which
    // another process listens is refused (the open fails and says so).
    void UseShare(const std::string& path, int holder);
    // unix:PATH of the share, else COM n's device text.
    std::string DeviceText() const override;

private:
    platform::NetDevice* Net;  // the device PortHandle owns
    std::string ShareText;     // unix:PATH; empty: COM n's own device
};

// Factory of the network kind.
class TAddChnNet : public TAddChnVirt {
public:
    TAddChnNet();
    tChnVirt* NewChannel() override;
};

// Appends a "NET" factory to ChannelKinds, creating the registry first.
void RegisterNetworkKind();

// The kind name of the channel that carries a port whose device text is
// this: "NET" for a device server, "COM" for a device node.
const char* KindForDevice(const std::string& device);
