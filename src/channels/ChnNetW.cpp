// The network channel: the serial channel's logic over a device server's port.
#include "channels/ChnNetW.h"

#include "platform/NetAddress.h"

TChnNet::TChnNet()
    : TChnNet(std::make_unique<platform::NetDevice>())
{
}

// Base classes are initialised before members, so PortHandle already holds the device when Net
// copies its pointer; the cast holds because both branches hand over a NetDevice. Net does not own
// it, so replacing PortHandle would leave Net dangling.
TChnNet::TChnNet(std::unique_ptr<platform::NetDevice> Device)
    : TChnCom(Device ? std::move(Device) : std::make_unique<platform::NetDevice>())
    , Net(static_cast<platform::NetDevice*>(PortHandle.get()))  // the base owns it now
{
    Name = "NET";
}

void TChnNet::UseShare(const std::string& path, int holder)
{
    // A non-empty ShareText is what makes DeviceText answer with the share instead of COM n's
    // device.
    ShareText = "unix:" + path;
    Net->RequirePeer(holder);
}

std::string TChnNet::DeviceText() const { return ShareText.empty() ? TChnCom::DeviceText() : ShareText; }

TAddChnNet::TAddChnNet() { KindName = "NET"; }

tChnVirt* TAddChnNet::NewChannel() { return new TChnNet; }

void RegisterNetworkKind() { RegisterKind(std::make_unique<TAddChnNet>()); }

const char* KindForDevice(const std::string& device) { return platform::IsNetworkDeviceText(device) ? "NET" : "COM"; }
