#include "support/Collect.h"

#include <algorithm>
#include <limits>

// Construction sets the fields and then takes its room through ChangeReserve.
// The call is virtual, but while TCollection's constructor runs the object is
// still a TCollection, so C++ dispatches it (and any RaiseFault it makes) to
// TCollection's own operations, never to a derived class's overrides. A
// derived class that needs its own ChangeReserve for the first room calls it
// again from its constructor.
TCollection::TCollection(int32_t InitialRoom, int32_t Step)
{
    Reserved = 0;
    GrowthStep = Step;
    EntryCount = 0;
    Entries = nullptr;
    ChangeReserve(InitialRoom);
}

// The same holds at the other end: in this destructor the derived part is
// already gone, so DisposeAll disposes through TCollection::DisposeEntry. A
// derived class with its own disposal empties the collection (DisposeAll) in
// its own destructor.
TCollection::~TCollection()
{
    DisposeAll();
    ChangeReserve(0);  // releases the array
}

void TCollection::RaiseFault(int32_t Code, int32_t Info)
{
    switch (Code) {
    case FaultBadIndex:
        throw CollException("Collection error; wrong index: " + std::to_string(Info));
    case FaultFull:
        throw CollException("Collection overflow - cannot grow!");
    case FaultShrink:
        throw CollException("Collection underflow - cannot shrink!");
    default:
        return;
    }
}

void TCollection::DisposeEntry(TObject* Item)
{
    delete Item;  // deleting a null reference does nothing
}

int32_t TCollection::PositionOf(const TObject* Item) const
{
    for (int32_t i = 0; i < EntryCount; ++i)
        if (Entries[i] == Item)
            return i;
    return -1;
}

void TCollection::PutLast(TObject* Item) { PlaceAt(EntryCount, Item); }

void TCollection::ChangeReserve(int32_t NewRoom)
{
    if (NewRoom < EntryCount) {
        RaiseFault(FaultShrink, 0);
        return;
    }
    if (NewRoom == Reserved)
        return;
    TObject** room = nullptr;
    if (NewRoom > 0) {
        room = new TObject*[static_cast<size_t>(NewRoom)]();  // may throw; nothing changed yet
        std::copy(Entries, Entries + EntryCount, room);
    }
    delete[] Entries;
    Entries = room;
    Reserved = NewRoom;
}

TObject* TCollection::EntryAt(int32_t Position)
{
    if (Position < 0 || Position >= EntryCount) {
        RaiseFault(FaultBadIndex, Position);
        return nullptr;
    }
    return Entries[Position];
}

void TCollection::PlaceAt(int32_t Position, TObject* Item)
{
    if (Position < 0 || Position > EntryCount) {
        RaiseFault(FaultBadIndex, Position);
        return;
    }
    if (Reserved == EntryCount) {
        if (GrowthStep == 0) {
            RaiseFault(FaultFull, 0);
            return;
        }
        // Linear growth by GrowthStep. A negative step asks for less room than
        // is in use and ends in the shrink fault; a room beyond the 32-bit
        // count cannot be had and is reported as a collection that cannot grow.
        const int64_t wanted = int64_t{Reserved} + GrowthStep;
        if (wanted > std::numeric_limits<int32_t>::max()) {
            RaiseFault(FaultFull, 0);
            return;
        }
        ChangeReserve(static_cast<int32_t>(std::max<int64_t>(wanted, std::numeric_limits<int32_t>::min())));
        // An overridden RaiseFault (or ChangeReserve) may return without having
        // grown the array; then there is no room and the insertion stops.
        if (Reserved <= EntryCount)
            return;
    }
    if (Position < EntryCount)
        std::copy_backward(Entries + Position, Entries + EntryCount, Entries + EntryCount + 1);
    Entries[Position] = Item;
    ++EntryCount;
}

void TCollection::DisposeAll()
{
    // EntryCount is read on every round, so objects that a disposal adds are disposed too.
    for (int32_t i = 0; i < EntryCount; ++i)
        DisposeEntry(EntryAt(i));
    EntryCount = 0;
}
