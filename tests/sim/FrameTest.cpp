/*
 * Checks the decoding of the console's requests and the building of the board's answers, on byte
 * strings in memory. A RequestParser keeps its place between calls to Feed, which returns the
 * frames that ended within the bytes just given. A frame can end whole, with its checksum judged,
 * or be broken off and come out marked incomplete. Flush hands out whatever is still being
 * collected. The last tests cover the answer frames and the text forms of bytes.
 */
#include "Frame.h"

#include <gtest/gtest.h>

#include "PtyPeer.h"

namespace {

using simtest::Hex;

struct KnownRequest {
    // The whole frame in hex: 01, address, text, 0D and checksum. The checksum is the low byte of
    // the sum from the address through the 0D, so 30+31+0D gives 6E for the first entry.
    const char* bytes;
    char address;
    const char* text;
};

// Request frames as the console puts them on the line.
const KnownRequest kKnownRequests[] = {
    {"01 30 31 0D 6E", '0', "1"}, {"01 30 4A 41 0D C8", '0', "JA"},
    {"01 30 4B 46 46 0D 14", '0', "KFF"},  // the sum wraps past 256
    {"01 30 34 0D 71", '0', "4"}, {"01 33 49 0D 89", '3', "I"}, {"01 30 49 0D 86", '0', "I"},
    {"01 30 32 39 30 35 30 34 31 33 32 31 31 37 30 0D D0", '0', "2905041321170"}, {"01 30 0D 3D", '0', ""},
    {"01 30 62 62 0D 01", '0', "bb"},  // checksum byte equal to SOH
};

TEST(RequestParser, DecodesKnownFramesWholeAndByteByByte)
{
    for (const auto& k : kKnownRequests) {
        SCOPED_TRACE(k.bytes);
        const sim::Bytes raw = Hex(k.bytes);

        sim::RequestParser whole;
        auto frames = whole.Feed(raw.data(), raw.size());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].complete);
        EXPECT_TRUE(frames[0].checksum_ok);
        EXPECT_EQ(frames[0].address, k.address);
        EXPECT_EQ(frames[0].text, k.text);
        EXPECT_EQ(frames[0].bytes, raw);

        // One byte for each call shows that the parser carries its state over. After the 0D the
        // next byte must be taken as the checksum whatever its value, or the frame ending in 0D 01
        // would seem to start a new one.
        sim::RequestParser single;
        std::vector<sim::RequestFrame> got;
        for (auto b : raw) {
            for (auto& f : single.Feed(&b, 1))
                got.push_back(f);
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, k.text);
        EXPECT_TRUE(got[0].checksum_ok);
    }
}

TEST(RequestParser, FlagsWrongChecksumButKeepsTheFrame)
{
    // The right checksum is 86 (30+49+0D), so 87 is one too high.
    const sim::Bytes raw = Hex("01 30 49 0D 87");
    sim::RequestParser p;
    auto frames = p.Feed(raw.data(), raw.size());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].complete);
    EXPECT_FALSE(frames[0].checksum_ok);
    EXPECT_EQ(frames[0].text, "I");
}

TEST(RequestParser, SkipsBytesBeforeStartAndResyncsOnANewStart)
{
    // Junk, then a frame broken off by a new SOH, then a good frame.
    const sim::Bytes raw = Hex("FF 0D 30 01 30 49 01 30 31 0D 6E");
    sim::RequestParser p;
    auto frames = p.Feed(raw.data(), raw.size());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FALSE(frames[0].complete);
    EXPECT_EQ(frames[0].bytes, Hex("01 30 49"));
    EXPECT_TRUE(frames[1].complete);
    EXPECT_TRUE(frames[1].checksum_ok);
    EXPECT_EQ(frames[1].text, "1");
    // Only FF 0D 30 count as skipped. The three bytes of the broken frame were handed out as a
    // frame, so they are not counted again.
    EXPECT_EQ(p.SkippedBytes(), 3u);
}

TEST(RequestParser, DropsATextLongerThanTheBoardBuffer)
{
    sim::Bytes raw{0x01, '0'};
    // One character more than fits, with no CR after it: the length alone must end the frame and
    // put the parser back to waiting for a start byte.
    raw.insert(raw.end(), sim::kMaxCommandText + 1, 'x');
    sim::RequestParser p;
    auto frames = p.Feed(raw.data(), raw.size());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].complete);
    EXPECT_FALSE(p.InFrame());

    // The longest text that fits still gets through.
    const std::string longest(sim::kMaxCommandText, 'y');
    const sim::Bytes ok = simtest::Request('0', "0" + longest.substr(1));
    frames = p.Feed(ok.data(), ok.size());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].checksum_ok);
    EXPECT_EQ(frames[0].text.size(), sim::kMaxCommandText);
}

TEST(RequestParser, FlushHandsOutTheFrameInProgressOnly)
{
    sim::RequestParser p;
    EXPECT_TRUE(p.Flush().empty());
    const sim::Bytes part = Hex("01 30 49");
    EXPECT_TRUE(p.Feed(part.data(), part.size()).empty());
    auto frames = p.Flush();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].complete);
    EXPECT_EQ(frames[0].text, "I");
    // The first Flush emptied the parser, so the same part is not handed out twice.
    EXPECT_TRUE(p.Flush().empty());
}

TEST(AnswerFrame, MatchesTheBoardsKnownAnswers)
{
    EXPECT_EQ(sim::BuildAnswerFrame('0', "T4C90"), Hex("03 30 54 34 43 39 30 0D 71"));
    EXPECT_EQ(sim::BuildAnswerFrame('0', "O"), Hex("03 30 4F 0D 8C"));
    EXPECT_EQ(sim::BuildAnswerFrameWithoutCr('0', "O"), Hex("03 30 4F 7F"));
}

TEST(PrintableText, EscapesWhatWouldBreakALine)
{
    EXPECT_EQ(sim::PrintableText("  .  .  "), "  .  .  ");
    // The backslash and the quote are escaped as well, so an escaped byte can't be confused with
    // the same characters in the text, nor can a quote end a quoted string.
    EXPECT_EQ(sim::PrintableText(std::string("a\r\n\x01\xE9\\\"b", 8)), "a\\x0D\\x0A\\x01\\xE9\\x5C\\x22b");
    EXPECT_EQ(sim::HexBytes(Hex("01 30 0D")), "01 30 0D");
}

}  // namespace
