// The network channel: the serial channel's logic over a device server's port.
#include "channels/ChnNetW.h"

#include "platform/NetAddress.h"

TChnNet::TChnNet()
    : TChnNet(std::make_unique<platform::NetDevice>())
{
}

TChnNet::TChnNet(std::unique_ptr<platform::NetDevice> Device)
    : TChnCom(std::move(Device))
{
    Name = "NET";
}

TAddChnNet::TAddChnNet() { KindName = "NET"; }

tChnVirt* TAddChnNet::NewChannel() { return new TChnNet; }

void RegisterNetworkKind() { RegisterKind(std::make_unique<TAddChnNet>()); }

const char* KindForDevice(const std::string& device) { return platform::IsNetworkDeviceText(device) ? "NET" : "COM"; }
