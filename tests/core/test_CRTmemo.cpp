// The log console: lines assembled through the 128-byte text buffer.
#include <gtest/gtest.h>

#include "MemoLog.h"
#include "support/CRTmemo.h"

namespace {

// Drives a text file whose output is bound to a memo log and checks which lines the log ends up
// holding. Each test starts with the file assigned to the memo and opened by Rewrite; Write then
// only adds to the pending line, and WriteLn is what makes it an entry in memo.lines. Long lines
// are cut into pieces and old lines drop off the front on the way. The file reports failures
// through IOResult.
class MemoDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        AssignMemo(file, &memo);
        file.Rewrite();
    }
    // Unbinds before the members go: memo is declared after file and so is destroyed first, which
    // would leave the file bound to a dead log.
    void TearDown() override { AssignMemo(file, nullptr); }

    TTextFile file;
    MemoLog memo;
};

TEST_F(MemoDevice, TextWithoutLineEndStaysPendingUntilTheLineEnds)
{
    file.Write("abc");
    EXPECT_TRUE(memo.lines.empty());
    file.Write("def");
    file.WriteLn();
    EXPECT_EQ(memo.lines, std::vector<std::string>{"abcdef"});
    EXPECT_EQ(file.IOResult, 0);
}

TEST_F(MemoDevice, LabelAndNumberMakeOneLine)
{
    file.Write("PRT Open=");
    file.Write(256);
    file.WriteLn();
    file.WriteLn();
    EXPECT_EQ(memo.lines, (std::vector<std::string>{"PRT Open=256", ""}));
}

TEST_F(MemoDevice, LinesAroundTheBufferSize)
{
    // 128 characters fill the buffer, which is handed over before the CR LF;
    // 127 characters leave room for the CR only, so the LF of that line end
    // comes in the next hand-over and must not start the following line.
    for (size_t n : {126u, 127u, 128u, 129u, 131u}) {
        memo.lines.clear();
        file.Write(std::string(n, 'x'));
        file.WriteLn();
        file.Write("next");
        file.WriteLn();
        ASSERT_EQ(memo.lines.size(), 2u) << n;
        EXPECT_EQ(memo.lines[0], std::string(n, 'x'));
        EXPECT_EQ(memo.lines[1], "next") << n;
    }
}

TEST_F(MemoDevice, OverlongLineContinuesOnTheNextMemoLine)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text.push_back(char('a' + i % 26));
    file.Write(text);
    file.WriteLn();
    ASSERT_EQ(memo.lines.size(), 3u);
    // The cut comes at 131 characters, so 300 characters give 131 + 131 + 38, hence three lines.
    EXPECT_EQ(memo.lines[0].size(), 131u);
    EXPECT_EQ(memo.lines[0] + memo.lines[1] + memo.lines[2], text) << "nothing is lost";
}

TEST_F(MemoDevice, OtherControlCharactersAreKept)
{
    file.Write(std::string("a\nb\tc"));
    file.WriteLn();
    EXPECT_EQ(memo.lines, std::vector<std::string>{"a\nb\tc"});
}

TEST_F(MemoDevice, MemoIsCappedAt501Lines)
{
    // The loop leaves "0" to "499", which is 500 lines. "500" brings the count to the cap of 501
    // with nothing lost, and "501" then pushes out "0".
    for (int i = 0; i < 500; ++i) {
        file.Write(i);
        file.WriteLn();
    }
    file.Write("500");
    file.WriteLn();
    ASSERT_EQ(memo.lines.size(), 501u) << "with 500 lines a new line makes 501";
    EXPECT_EQ(memo.lines.front(), "0");
    file.Write("501");
    file.WriteLn();
    ASSERT_EQ(memo.lines.size(), 501u);
    EXPECT_EQ(memo.lines.front(), "1") << "the oldest line goes first";
    EXPECT_EQ(memo.lines.back(), "501");
}

TEST_F(MemoDevice, ReopeningDropsAPendingLine)
{
    file.Write("lost");
    file.Rewrite();
    file.Write("kept");
    file.WriteLn();
    EXPECT_EQ(memo.lines, std::vector<std::string>{"kept"});
}

TEST_F(MemoDevice, AppendingWritesToTheMemoToo)
{
    file.Append();
    EXPECT_EQ(file.Mode, TFileMode::Output);
    file.Write("x");
    file.WriteLn();
    EXPECT_EQ(memo.lines, std::vector<std::string>{"x"});
}

TEST_F(MemoDevice, ReadingGivesEndOfFileAtOnce)
{
    file.Reset();
    EXPECT_EQ(file.Mode, TFileMode::Input);
    EXPECT_TRUE(file.Eof());
    EXPECT_EQ(file.IOResult, 0);
}

TEST_F(MemoDevice, ClearedMemoKeepsThePendingLine)
{
    file.Write("half ");
    // Clearing touches finished lines only; "half " has not become one yet, so it survives and is
    // joined with "line".
    memo.lines.clear();
    file.Write("line");
    file.WriteLn();
    EXPECT_EQ(memo.lines, std::vector<std::string>{"half line"});
}

// The sink sees every line the memo gets, pieces of an overlong line one by
// one; its note follows the line on the memo and is not fed back to it.
TEST_F(MemoDevice, SinkGetsEveryLineAndItsNoteFollowsTheLine)
{
    std::vector<std::string> sunk;
    SetLineSink([&sunk](const std::string& line) {
        sunk.push_back(line);
        // Only the first call returns a note. It is 6 + 140 = 146 characters long, so the memo
        // gets 131 of them (the prefix and 125 n) and then the other 15.
        return sunk.size() == 1 ? "note: " + std::string(140, 'n') : std::string();
    });
    file.Write("first");
    file.WriteLn();
    file.Write(std::string(140, 'x'));
    file.WriteLn();
    // The sink holds a reference to the local sunk, so it must be removed before this test
    // returns. "after" missing from sunk shows that it is no longer called.
    SetLineSink(nullptr);
    file.Write("after");
    file.WriteLn();

    EXPECT_EQ(sunk, (std::vector<std::string>{"first", std::string(131, 'x'), std::string(9, 'x')}));
    const std::vector<std::string> expected{"first", "note: " + std::string(125, 'n'), std::string(15, 'n'),
        std::string(131, 'x'), std::string(9, 'x'), "after"};
    EXPECT_EQ(memo.lines, expected) << "the note is cut to memo lines like any line";
}

TEST(MemoDeviceUnbound, WritingBeforeOpeningIsAnIOError)
{
    TTextFile file;
    file.Write("x");
    EXPECT_EQ(file.IOResult, TTextFile::NotOpenForOutput);
    file.Rewrite();
    EXPECT_EQ(file.IOResult, TTextFile::NotAssigned);
}

}  // namespace
