/*
 * Exercises TCollection, a growable array that owns the TObject pointers put into it: growth,
 * position checks, insertion, lookup, resizing and disposal. The fixture makes objects that log
 * their ids on destruction, so a test compares ids held with ids destroyed to see what the
 * collection kept, moved or deleted. Faults are checked in two ways. With the plain TCollection
 * they arrive as CollException with an exact message; QuietCollection records them and returns,
 * which shows whether an operation stops by itself after reporting one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "support/Collect.h"

namespace {

// An object that writes its id into a shared log when it is destroyed.
struct Tracked : TObject {
    Tracked(std::vector<int>& log, int id)
        : Log(log)
        , Id(id)
    {
    }
    ~Tracked() override { Log.push_back(Id); }
    // Held by reference, so the log must outlive the object; the fixture's member does, because
    // collections local to a test body are destroyed before the fixture.
    std::vector<int>& Log;
    int Id;
};

class CollectTest : public ::testing::Test {
protected:
    // The caller gets a raw pointer and must hand it to a collection that accepts it, or hold it
    // in a unique_ptr when the insertion is expected to be refused.
    TObject* Make(int id) { return new Tracked(Destroyed, id); }

    // Ids held, in position order (0 for a null entry).
    static std::vector<int> Ids(TCollection& c)
    {
        std::vector<int> ids;
        for (int32_t i = 0; i < c.EntryCount; ++i) {
            // dynamic_cast turns a null entry into a null result, which becomes 0; real ids
            // therefore start at 1.
            auto* t = dynamic_cast<Tracked*>(c.EntryAt(i));
            ids.push_back(t ? t->Id : 0);
        }
        return ids;
    }

    // Runs op, which must throw CollException with exactly this message.
    template<class Op> static void ExpectFault(Op op, const std::string& message)
    {
        try {
            op();
            // Reached when op returned normally. ADD_FAILURE records the failure without throwing,
            // so the catch below is not entered.
            ADD_FAILURE() << "no CollException, expected \"" << message << "\"";
        } catch (const CollException& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }

    std::vector<int> Destroyed;
};

TEST_F(CollectTest, GrowsByItsStepOnlyWhenAnInsertionFindsItFull)
{
    TCollection c(10, 10);
    EXPECT_EQ(c.Reserved, 10);
    std::vector<int> expected;
    for (int id = 1; id <= 21; ++id) {
        c.PutLast(Make(id));
        expected.push_back(id);
        // Filling the last place does not grow the array: entry 10 leaves the room at 10, entry 11
        // raises it to 20 and entry 21 to 30.
        const int32_t room = id <= 10 ? 10 : id <= 20 ? 20 : 30;
        EXPECT_EQ(c.Reserved, room) << "after entry " << id;
    }
    EXPECT_EQ(c.EntryCount, 21);
    EXPECT_EQ(Ids(c), expected);  // growth keeps the entries
}

TEST_F(CollectTest, FullCollectionThatCannotGrowThrowsAndStaysUnchanged)
{
    const struct {
        const char* name;
        int32_t step;
        const char* message;
    } cases[] = {
        {"fixed size", 0, "Collection overflow - cannot grow!"},
        {"negative step", -5, "Collection underflow - cannot shrink!"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TCollection c(2, k.step);
        c.PutLast(Make(1));
        c.PutLast(Make(2));
        // A refused insertion must not take the object over, so it stays owned here and is freed
        // at the end of each case.
        std::unique_ptr<TObject> extra(Make(3));
        ExpectFault([&] { c.PutLast(extra.get()); }, k.message);
        ExpectFault([&] { c.PlaceAt(0, extra.get()); }, k.message);
        EXPECT_EQ(c.EntryCount, 2);
        EXPECT_EQ(c.Reserved, 2);
        EXPECT_EQ(Ids(c), (std::vector<int>{1, 2}));
    }
}

TEST_F(CollectTest, PositionOutsideTheAllowedRangeThrowsTheIndexFault)
{
    // Two places stay free, so an insertion at a bad position cannot be refused for lack of room
    // instead.
    TCollection c(4, 4);
    c.PutLast(Make(1));
    c.PutLast(Make(2));
    std::unique_ptr<TObject> extra(Make(3));
    const struct {
        const char* name;
        std::function<void()> op;
        const char* message;
    } cases[] = {
        {"EntryAt(EntryCount)", [&] { c.EntryAt(2); }, "Collection error; wrong index: 2"},
        {"EntryAt(-1)", [&] { c.EntryAt(-1); }, "Collection error; wrong index: -1"},
        {"PlaceAt(EntryCount + 1)", [&] { c.PlaceAt(3, extra.get()); }, "Collection error; wrong index: 3"},
        {"PlaceAt(-1)", [&] { c.PlaceAt(-1, extra.get()); }, "Collection error; wrong index: -1"},
        {"PlaceAt(INT_MIN)", [&] { c.PlaceAt(INT32_MIN, extra.get()); }, "Collection error; wrong index: -2147483648"},
    };
    // PlaceAt may append at position 2, so 3 is its first bad position, while EntryAt already
    // refuses 2. The collection is shared by the cases, so each one must leave it as it was.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ExpectFault(k.op, k.message);
        EXPECT_EQ(Ids(c), (std::vector<int>{1, 2}));
        EXPECT_EQ(c.Reserved, 4);
    }
}

TEST_F(CollectTest, PlaceAtMovesTheLaterEntriesUp)
{
    TCollection c(2, 1);  // the middle insertion below also has to grow
    c.PutLast(Make(1));
    c.PutLast(Make(2));
    c.PlaceAt(0, Make(10));
    EXPECT_EQ(Ids(c), (std::vector<int>{10, 1, 2}));
    EXPECT_EQ(c.Reserved, 3);
    c.PlaceAt(2, Make(20));
    EXPECT_EQ(Ids(c), (std::vector<int>{10, 1, 20, 2}));
    c.PlaceAt(c.EntryCount, Make(30));  // appends
    EXPECT_EQ(Ids(c), (std::vector<int>{10, 1, 20, 2, 30}));
    // Each of the three insertions found the collection full and added the step of 1: room 2
    // became 3, then 4, then 5.
    EXPECT_EQ(c.Reserved, 5);
}

TEST_F(CollectTest, PositionOfFindsTheLowestPositionOfTheSameObject)
{
    TCollection c(8, 8);
    TObject* a = Make(1);
    TObject* twin = Make(1);  // same contents, different object
    c.PutLast(a);
    c.PutLast(nullptr);
    c.PutLast(twin);
    c.PutLast(a);
    EXPECT_EQ(c.PositionOf(a), 0);
    EXPECT_EQ(c.PositionOf(twin), 2);
    // Null is looked up like any other pointer and found at position 1.
    EXPECT_EQ(c.PositionOf(nullptr), 1);
    // Lives on the stack and is never put in, since the collection would delete it.
    Tracked absent(Destroyed, 99);
    EXPECT_EQ(c.PositionOf(&absent), -1);
    c.Entries[3] = nullptr;  // a is held twice; the collection must destroy it only once
}

TEST_F(CollectTest, ChangeReserveKeepsEntriesAndRefusesToDropAny)
{
    TCollection c(10, 10);
    for (int id = 1; id <= 3; ++id)
        c.PutLast(Make(id));
    // Room equal to the entry count is the smallest accepted; the loop below starts with 2, one
    // less than the three entries.
    c.ChangeReserve(c.EntryCount);
    EXPECT_EQ(c.Reserved, 3);
    EXPECT_EQ(Ids(c), (std::vector<int>{1, 2, 3}));
    for (int32_t room : {2, -1, INT32_MIN}) {
        ExpectFault([&] { c.ChangeReserve(room); }, "Collection underflow - cannot shrink!");
        EXPECT_EQ(c.Reserved, 3);
        EXPECT_EQ(Ids(c), (std::vector<int>{1, 2, 3}));
    }
    c.ChangeReserve(50);
    EXPECT_EQ(c.Reserved, 50);
    EXPECT_EQ(Ids(c), (std::vector<int>{1, 2, 3}));
    // Changing the room carries the pointers over and destroys no object.
    EXPECT_TRUE(Destroyed.empty());
}

TEST_F(CollectTest, RoomZeroHasNoArrayAndStillGrows)
{
    TCollection c(0, 3);
    EXPECT_EQ(c.Entries, nullptr);
    EXPECT_EQ(c.Reserved, 0);
    c.PutLast(Make(1));
    EXPECT_EQ(c.Reserved, 3);
    // The entry has to go first, because room 0 is refused while one is held.
    c.DisposeAll();
    c.ChangeReserve(0);
    EXPECT_EQ(c.Entries, nullptr);
    EXPECT_EQ(c.Reserved, 0);
}

TEST_F(CollectTest, NegativeInitialRoomThrows)
{
    ExpectFault([] { TCollection c(-1, 10); }, "Collection underflow - cannot shrink!");
}

TEST_F(CollectTest, DestructionDestroysEachNonNullObjectOnceInPositionOrder)
{
    {
        // Six entries from room 2 also force growth at the third and fifth. The ids go in as 3, 1,
        // 2 so that position order differs from numeric order.
        TCollection c(2, 2);
        c.PutLast(nullptr);
        c.PutLast(Make(3));
        c.PutLast(nullptr);
        c.PutLast(Make(1));
        c.PutLast(Make(2));
        c.PutLast(nullptr);
        EXPECT_TRUE(Destroyed.empty());
    }
    EXPECT_EQ(Destroyed, (std::vector<int>{3, 1, 2}));
}

TEST_F(CollectTest, DisposeAllEmptiesButKeepsTheRoom)
{
    TCollection c(4, 4);
    c.PutLast(Make(3));
    c.PutLast(Make(1));
    c.PutLast(nullptr);
    c.PutLast(Make(2));
    TObject** array = c.Entries;
    c.DisposeAll();
    EXPECT_EQ(Destroyed, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(c.EntryCount, 0);
    EXPECT_EQ(c.Reserved, 4);
    // Four insertions exactly fill the kept room of 4, so neither the room nor the array may
    // change.
    for (int id = 4; id <= 7; ++id)
        c.PutLast(Make(id));
    EXPECT_EQ(c.Reserved, 4);  // no growth was needed
    EXPECT_EQ(c.Entries, array);
}

TEST_F(CollectTest, OtherFaultCodesDoNotThrow)
{
    TCollection c(1, 1);
    // The codes that do throw are -1 for a wrong index, -2 for overflow and -3 for a refused
    // shrink; 0 and -4 lie just outside them.
    for (int32_t code : {0, 1, -4, INT32_MIN})
        EXPECT_NO_THROW(c.RaiseFault(code, 5)) << code;
}

// A collection whose faults are recorded instead of thrown, and whose
// disposal and room changes are watched.
class QuietCollection : public TCollection {
public:
    using TCollection::TCollection;
    void RaiseFault(int32_t Code, int32_t Info) override { Faults.emplace_back(Code, Info); }
    void DisposeEntry(TObject* Item) override
    {
        Disposed.push_back(Item);
        TCollection::DisposeEntry(Item);
    }
    void ChangeReserve(int32_t NewRoom) override
    {
        // Noted before the base call, so a refused request is listed too.
        Rooms.push_back(NewRoom);
        TCollection::ChangeReserve(NewRoom);
    }
    std::vector<std::pair<int32_t, int32_t>> Faults;
    std::vector<TObject*> Disposed;
    std::vector<int32_t> Rooms;
};

TEST_F(CollectTest, ReturningFaultStopsTheOperationWithoutChange)
{
    using Fault = std::pair<int32_t, int32_t>;
    struct Case {
        const char* name;
        int32_t step;
        std::function<void(QuietCollection&, TObject*)> op;
        Fault fault;
    };
    // Info carries the offending position for code -1 and 0 for the others. Growing room 2 by a
    // step of -1 would give 1, below the two entries, hence the same -3 as a direct shrink.
    const Case cases[] = {
        {"EntryAt past the end", 1, [](QuietCollection& c, TObject*) { EXPECT_EQ(c.EntryAt(2), nullptr); }, {-1, 2}},
        {"PlaceAt past the end", 1, [](QuietCollection& c, TObject* x) { c.PlaceAt(3, x); }, {-1, 3}},
        {"full and fixed size", 0, [](QuietCollection& c, TObject* x) { c.PutLast(x); }, {-2, 0}},
        {"growth with a negative step", -1, [](QuietCollection& c, TObject* x) { c.PlaceAt(0, x); }, {-3, 0}},
        {"shrink below the entries", 1, [](QuietCollection& c, TObject*) { c.ChangeReserve(1); }, {-3, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QuietCollection c(2, k.step);
        c.PutLast(Make(1));
        c.PutLast(Make(2));
        std::unique_ptr<TObject> extra(Make(3));
        TObject** array = c.Entries;
        k.op(c, extra.get());
        // Exactly one fault: an operation that carried on after RaiseFault returned could report
        // another or alter the array.
        EXPECT_EQ(c.Faults, (std::vector<Fault>{k.fault}));
        EXPECT_EQ(Ids(c), (std::vector<int>{1, 2}));
        EXPECT_EQ(c.Reserved, 2);
        EXPECT_EQ(c.Entries, array);
    }
}

TEST_F(CollectTest, GrowthAndDisposalGoThroughTheOverrides)
{
    QuietCollection c(1, 3);
    EXPECT_TRUE(c.Rooms.empty());  // the constructor's call stays with TCollection
    TObject* a = Make(1);
    TObject* b = Make(2);
    c.PutLast(a);
    c.PutLast(nullptr);
    c.PutLast(b);
    // The second insertion grows the room from 1 to 4 and the third fits, so one request is
    // recorded.
    EXPECT_EQ(c.Rooms, (std::vector<int32_t>{4}));
    c.DisposeAll();
    // DisposeEntry is called for the null entry as well, though just two objects are destroyed.
    EXPECT_EQ(c.Disposed, (std::vector<TObject*>{a, nullptr, b}));
    EXPECT_EQ(Destroyed, (std::vector<int>{1, 2}));
}

}  // namespace
