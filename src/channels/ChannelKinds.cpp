// The factory base of channel kinds and the registry that holds the factories.
#include "channels/ChnVirtW.h"
#include "platform/Shutdown.h"

TCollection* ChannelKinds = nullptr;

TAddChnVirt::TAddChnVirt()
    : KindName("VIRT")
{
}

tChnVirt* TAddChnVirt::NewChannel() { return new tChnVirt; }

void ChnVirtW_Init()
{
    platform::AddShutdownStep([] {
        // Destroying the registry destroys every registered factory.
        if (ChannelKinds != nullptr) {
            delete ChannelKinds;
            ChannelKinds = nullptr;  // nothing may reach the released registry
        }
    });
}
