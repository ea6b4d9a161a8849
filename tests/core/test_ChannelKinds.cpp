// The registry of channel kinds and the channel layer's shutdown steps.
//
// The registry and the shutdown steps are program-wide. Registry tests set
// ChannelKinds aside and put it back; the shutdown tests run in a child
// process started afresh (death-test style "threadsafe"), so that running the
// steps touches no state of this process and no step registered elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "PtyPair.h"
#include "channels/ChnComW.h"
#include "channels/ChnVirtW.h"
#include "platform/PortMap.h"
#include "platform/SerialDevice.h"
#include "platform/Shutdown.h"

namespace {

class ChannelKindsRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = ChannelKinds;
        ChannelKinds = nullptr;
    }
    void TearDown() override
    {
        delete ChannelKinds;
        ChannelKinds = saved;
    }

    TAddChnVirt* Kind(int position) { return ChannelKinds->EntryAt(position); }

    TChannelKinds* saved = nullptr;
};

TEST_F(ChannelKindsRegistry, FirstRegistrationCreatesTheRegistryWithOneSerialKind)
{
    RegisterSerialKind();
    ASSERT_NE(ChannelKinds, nullptr);
    EXPECT_EQ(ChannelKinds->EntryCount, 1);
    EXPECT_EQ(ChannelKinds->Reserved, 10);
    EXPECT_EQ(ChannelKinds->GrowthStep, 10);

    TAddChnVirt* kind = Kind(0);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->KindName, "COM");
    std::unique_ptr<tChnVirt> a(kind->NewChannel());
    std::unique_ptr<tChnVirt> b(kind->NewChannel());
    EXPECT_NE(dynamic_cast<TChnCom*>(a.get()), nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->Name, "COM");
    EXPECT_EQ(a->GetState(), ChnState::Closed);
}

TEST_F(ChannelKindsRegistry, EveryFurtherRegistrationAppendsAnotherSerialKind)
{
    RegisterSerialKind();
    TChannelKinds* registry = ChannelKinds;
    RegisterSerialKind();
    EXPECT_EQ(ChannelKinds, registry) << "the registry is created once";
    ASSERT_EQ(ChannelKinds->EntryCount, 2);
    EXPECT_NE(Kind(0), Kind(1));
    EXPECT_EQ(Kind(1)->KindName, "COM");
}

TEST(ChannelKindsFactory, VirtualKindMakesNewVirtualChannels)
{
    TAddChnVirt kind;
    EXPECT_EQ(kind.KindName, "VIRT");
    std::unique_ptr<tChnVirt> a(kind.NewChannel());
    std::unique_ptr<tChnVirt> b(kind.NewChannel());
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(dynamic_cast<TChnCom*>(a.get()), nullptr);
    EXPECT_EQ(a->Name, "VIRT");
}

// ---------------------------------------------------------------------------
// Shutdown, each in a fresh child process. A scenario returns 0 when all its
// checks hold, or prints what went wrong and returns the failing check.

int Fail(int code, const char* what)
{
    std::fprintf(stderr, "check failed: %s\n", what);
    return code;
}

class CountedKind : public TAddChnVirt {
public:
    ~CountedKind() override { ++Destroyed; }
    static inline int Destroyed = 0;
};

int EveryFactoryDestroyedOnce()
{
    ChnVirtW_Init();
    ChnComW_Init();
    RegisterSerialKind();
    for (int i = 0; i < 3; ++i)
        ChannelKinds->PutLast(new CountedKind);
    RegisterSerialKind();
    platform::RunShutdownSteps();
    if (CountedKind::Destroyed != 3)
        return Fail(1, "each of the three counted factories destroyed once");
    if (ChannelKinds != nullptr)
        return Fail(2, "the released registry is not reachable");
    platform::RunShutdownSteps();  // the steps ran once and are gone
    return CountedKind::Destroyed == 3 ? 0 : Fail(3, "nothing destroyed twice");
}

int NothingRegistered()
{
    ChnVirtW_Init();
    ChnComW_Init();
    platform::RunShutdownSteps();
    return ChannelKinds == nullptr ? 0 : Fail(1, "registry still null");
}

int OpenSerialChannelsClosed()
{
    ChnVirtW_Init();
    ChnComW_Init();
    PtyPair linkPort;
    PtyPair otherPort;
    platform::SetPortDevice(1, linkPort.SlavePath());
    platform::SetPortDevice(2, otherPort.SlavePath());

    // Like the board link: still open at the end, destroyed only after the
    // shutdown step has closed it.
    auto link = std::make_unique<TChnCom>();
    link->SetParam("COM=1 LRB=100");
    link->Open();
    link->Connect();
    if (link->GetState() != ChnState::Connected)
        return Fail(1, "link connected");

    auto* gone = new TChnCom;  // opened, then destroyed before the end
    gone->SetParam("COM=2");
    gone->Open();
    delete gone;
    TChnCom closed;  // opened and closed again
    closed.SetParam("COM=2");
    closed.Open();
    closed.Close();

    platform::RunShutdownSteps();
    if (link->GetState() != ChnState::Closed || link->GetTargetState() != ChnState::Closed)
        return Fail(2, "the open link was closed");
    platform::SerialDevice device;
    if (!device.Open(linkPort.SlavePath()))
        return Fail(3, "the link's port was released");
    return 0;
}

class ChannelShutdown : public ::testing::Test {
protected:
    void SetUp() override
    {
        style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, style); }
    std::string style;
};

TEST_F(ChannelShutdown, EveryRegisteredFactoryIsDestroyedExactlyOnce)
{
    EXPECT_EXIT(std::exit(EveryFactoryDestroyedOnce()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ChannelShutdown, WithNothingRegisteredTheStepsDoNothing)
{
    EXPECT_EXIT(std::exit(NothingRegistered()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ChannelShutdown, SerialChannelsStillOpenAreClosed)
{
    EXPECT_EXIT(std::exit(OpenSerialChannelsClosed()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
