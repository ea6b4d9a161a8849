// A simulator started in-process on a fresh pseudo-terminal, answering at
// once (no pacing, no turnaround), with a console-side peer on its device.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "PtyPeer.h"
#include "Simulator.h"
#include "TempDir.h"

namespace simtest {

inline sim::Options FastOptions()
{
    sim::Options o;
    o.baud = 0;
    o.turnaround_ms = 0;
    return o;
}

class SimTest : public ::testing::Test {
protected:
    void StartSim(sim::Options o = FastOptions(), bool open_peer = true)
    {
        sim_ = std::make_unique<sim::Simulator>(std::move(o));
        sim_->Start();
        if (!open_peer)
            return;
        peer_ = std::make_unique<PtyPeer>(sim_->DevicePath());
        ASSERT_TRUE(peer_->ok()) << sim_->DevicePath();
    }

    // Sends `bytes` (which the board must ignore) and then a temperature
    // query; the first and only answer must be the query's.
    void ExpectIgnored(const Bytes& bytes)
    {
        if (!bytes.empty()) {
            ASSERT_TRUE(peer_->Send(bytes));
        }
        ASSERT_TRUE(peer_->Send(Hex("01 30 49 0D 86")));
        const auto a = peer_->ReadAnswer();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->skipped, 0u);
        EXPECT_EQ(a->text.substr(0, 1), "T");
        EXPECT_TRUE(peer_->ReadUntilQuiet().empty());
    }

    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<PtyPeer> peer_;
};

}  // namespace simtest
