// The shared line's rules for its clients, as plain values: a client's byte
// stream cut into frames as the board's receiver cuts it, and who gives way
// when another client comes to a full door.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Frames.h"
#include "serve/ShareFramer.h"
#include "serve/ShareSeats.h"

namespace {

using serve::ShareFramer;

// What the framer makes of bytes: "F:<frame text>" for a frame (without its
// start byte and checksum), "D" for dropped bytes, in order, until it asks
// for more; then "+N" when N bytes of a begun frame wait.
std::string Cut(const std::vector<std::string>& pieces)
{
    ShareFramer framer;
    std::string out;
    for (const std::string& piece : pieces) {
        framer.Add(piece);
        for (auto step = framer.Next(); step.kind != ShareFramer::Step::More; step = framer.Next())
            out += step.kind == ShareFramer::Step::Frame ? "F:" + step.frame.substr(1, step.frame.size() - 3) + " "
                                                         : std::string("D ");
    }
    if (framer.Pending())
        out += "+" + std::to_string(framer.Pending());
    return out;
}

TEST(ShareFramer, CutsFramesAsTheBoardsReceiverDoes)
{
    const std::string temp0 = "\x01" "0I\r\x86";
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::string out;
    } cases[] = {
        {"one frame", {temp0}, "F:0I "},
        {"two frames in one piece", {temp0 + temp0}, "F:0I F:0I "},
        {"a frame in pieces, its checksum last", {"\x01" "0", "I\r", "\x86"}, "F:0I "},
        {"a begun frame waits for its rest", {"\x01" "0I"}, "+3"},
        {"a checksum still to come waits too", {"\x01" "0I\r"}, "+4"},
        {"bytes before a start byte are dropped once, however many", {"xyz", "abc" + temp0}, "D F:0I "},
        {"a start byte before the CR breaks a frame off", {"\x01" "0I" + temp0}, "D F:0I "},
        {"a frame too long is dropped with what follows it up to a start byte",
            {"\x01" + std::string(Board::RequestFrameMax, 'A') + "\r\x02" + temp0}, "D F:0I "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cut(c.pieces), c.out) << c.name;
}

TEST(ShareFramer, AFrameGivenUpTakesItsLateRestWithIt)
{
    ShareFramer framer;
    framer.Add("\x01" "0");
    ASSERT_EQ(framer.Next().kind, ShareFramer::Step::More);
    EXPECT_EQ(framer.DropPartial(), 2u);
    EXPECT_EQ(framer.Pending(), 0u);
    // The rest, late, is no frame of its own and no second fault.
    framer.Add("I\r\x86" "\x01" "0I\r\x86");
    const auto step = framer.Next();
    ASSERT_EQ(step.kind, ShareFramer::Step::Frame);
    EXPECT_EQ(step.frame, "\x01" "0I\r\x86");
    EXPECT_EQ(framer.Next().kind, ShareFramer::Step::More);
}

// Seats "<id><peer><heard>[*]": id and peer one character each, heard a
// time, * when its frame is on the line. Caps: two per peer, four in all.
std::vector<serve::ShareSeat> Seats(const std::vector<std::string>& texts)
{
    std::vector<serve::ShareSeat> seats;
    for (const std::string& t : texts)
        seats.push_back({uint64_t(t[0] - '0'), std::string(1, t[1]), std::stoull(t.substr(2)), t.back() == '*'});
    return seats;
}

TEST(ShareSeats, AtACapTheQuietestClientGivesWayToANewcomer)
{
    const serve::ShareCaps caps{2, 4};
    const struct {
        const char* name;
        std::vector<std::string> seats;
        const char* newcomer;
        bool admit;
        int givesWay;  // -1: nobody
    } cases[] = {
        {"room for the peer and in all", {"1a10", "2b20"}, "a", true, -1},
        {"the peer at its cap: its own quietest goes", {"1a30", "2a10", "3b5"}, "a", true, 2},
        {"another peer is not held to that one's cap", {"1a30", "2a10"}, "b", true, -1},
        {"full in all: the quietest of the peer holding most goes, not a quieter other",
            {"1a30", "2a40", "3b5", "4c6"}, "d", true, 1},
        {"a client with a frame on the line never goes", {"1a30", "2a10*"}, "a", true, 1},
        {"nobody can go: the newcomer is turned away", {"1a30*", "2a10*"}, "a", false, -1},
        {"full in all with the most holder busy: the next quietest goes",
            {"1a30*", "2a40*", "3b5", "4c6"}, "d", true, 3},
    };
    for (const auto& c : cases) {
        const serve::Seating s = serve::SeatFor(c.newcomer, Seats(c.seats), caps);
        EXPECT_EQ(s.admit, c.admit) << c.name;
        EXPECT_EQ(s.givesWay ? int(*s.givesWay) : -1, c.givesWay) << c.name;
    }
}

}  // namespace
