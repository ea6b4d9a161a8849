// The board's command table against the board's documentation: each
// command's character and the answer it brings, in the tick's order.
#include <gtest/gtest.h>

#include <set>

#include "protocol/BoardCommands.h"
#include "protocol/CommandTable.h"

using namespace Board;

namespace {

TEST(CommandTable, HoldsEveryCommandOnceInTheTicksOrder)
{
    // The tick's order: queries, set clock, the twelve buttons (both resets
    // before the start of stopwatch 1), inputs, temperature, then the payloads.
    std::string letters;
    std::set<char> seen;
    for (size_t i = 0; i < CommandCount; ++i) {
        EXPECT_EQ(size_t(Commands[i].id), i) << "row " << i << " out of place";
        EXPECT_TRUE(seen.insert(Commands[i].letter).second) << Commands[i].letter;
        letters += Commands[i].letter;
    }
    EXPECT_EQ(letters, "413256789FGABCDEHI0KLJ");
}

TEST(CommandTable, EachCommandBringsItsAnswer)
{
    const struct {
        CommandId id;
        char answer;
        size_t length;
        bool query;
    } cases[] = {
        {CommandId::Laps, 'M', 63, true},
        {CommandId::Clock, 'C', 13, true},
        {CommandId::SetClock, 'C', 13, true},
        {CommandId::Stopwatches, 'S', 15, true},
        {CommandId::Inputs, 'V', 5, true},
        {CommandId::Temperature, 'T', 5, true},
        {CommandId::Text, 'O', 1, false},
        {CommandId::Start1, 'A', 1, false},
        {CommandId::Mode, 'A', 1, false},
    };
    for (const auto& c : cases) {
        const Command& command = CommandOf(c.id);
        EXPECT_EQ(command.answerLetter, c.answer) << command.letter;
        EXPECT_EQ(command.answerLength, c.length) << command.letter;
        EXPECT_EQ(command.Query(), c.query) << command.letter;
        EXPECT_EQ(AnswerLetterOf(command.letter), c.answer) << command.letter;
    }
    EXPECT_EQ(AnswerLetterOf('Z'), 'A') << "an unknown character is taken as acknowledged";
    EXPECT_EQ(CommandByLetter('Z'), nullptr);
}

TEST(CommandTable, ManualLapsAndSetClockAreSpelledFromTheTable)
{
    EXPECT_EQ(CommandText(LapCommand(0, 0)), "6");
    EXPECT_EQ(CommandText(LapCommand(0, 3)), "9");
    EXPECT_EQ(CommandText(LapCommand(1, 0)), "B");
    EXPECT_EQ(CommandText(LapCommand(1, 3)), "E");
    EXPECT_EQ(CommandText(CommandId::SetClock), "2");
}

}  // namespace
