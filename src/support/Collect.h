// A growable list of object references that owns the objects it holds.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

// The objects a collection holds: anything with a virtual destructor.
class TObject {
public:
    virtual ~TObject() = default;
};

class CollException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TCollection : public TObject {
public:
    static constexpr int32_t FaultBadIndex = -1;
    static constexpr int32_t FaultFull = -2;
    static constexpr int32_t FaultShrink = -3;

    TCollection(int32_t InitialRoom, int32_t Step);
    ~TCollection() override;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    virtual void RaiseFault(int32_t Code, int32_t Info);
    virtual void DisposeEntry(TObject* Item);
    virtual int32_t PositionOf(const TObject* Item) const;
    virtual void PutLast(TObject* Item);
    virtual void ChangeReserve(int32_t NewRoom);

    TObject* EntryAt(int32_t Position);
    void PlaceAt(int32_t Position, TObject* Item);
    void DisposeAll();

    TObject** Entries = nullptr;  // storage; none while Reserved is 0
    int32_t Reserved = 0;
    int32_t GrowthStep = 0;
    int32_t EntryCount = 0;
};
