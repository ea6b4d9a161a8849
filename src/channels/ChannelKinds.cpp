// The factory base of channel kinds and the registry that holds the factories.
#include "channels/ChnVirtW.h"
#include "platform/Shutdown.h"

TChannelKinds* ChannelKinds = nullptr;

TAddChnVirt::TAddChnVirt()
    : KindName("VIRT")
{
}

tChnVirt* TAddChnVirt::NewChannel() { return new tChnVirt; }

void RegisterKind(std::unique_ptr<TAddChnVirt> Kind)
{
    if (ChannelKinds == nullptr)
        ChannelKinds = new TChannelKinds;
    ChannelKinds->PutLast(Kind.get());
    Kind.release();  // the registry owns it now
}

tChnVirt* NewChannelOfKind(const std::string& KindName)
{
    if (ChannelKinds == nullptr)
        return nullptr;
    for (int32_t i = 0; i < ChannelKinds->EntryCount; ++i)
        if (TAddChnVirt* kind = ChannelKinds->EntryAt(i); kind && kind->KindName == KindName)
            return kind->NewChannel();
    return nullptr;
}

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
