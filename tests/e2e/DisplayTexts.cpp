// What the board received of the display texts.
#include "DisplayTexts.h"

#include <algorithm>

#include "Iconv.h"

std::vector<std::string> TextFrames(const sim::Simulator& board, char address)
{
    std::vector<std::string> texts;
    for (const auto& r : board.RecordedFrames())
        if (r.frame.address == address && r.frame.text.rfind('0', 0) == 0)
            texts.push_back(r.frame.text);
    return texts;
}

::testing::AssertionResult LastTextIsWindows1250(
    const sim::Simulator& board, const std::string& text, char address, bool severalBoards)
{
    const auto bytes = Windows1250(text);
    if (!bytes)
        return ::testing::AssertionFailure() << "iconv has no Windows-1250 for " << text;
    const auto frames = TextFrames(board, address);
    if (frames.empty() || frames.back() != "0" + *bytes)
        return ::testing::AssertionFailure()
            << "the last text frame is " << (frames.empty() ? "none" : ::testing::PrintToString(frames.back()));
    const std::string event = (severalBoards ? std::string("board ") + address + ": " : "") + "text " + text;
    const auto events = board.Events();
    if (std::find(events.begin(), events.end(), event) == events.end())
        return ::testing::AssertionFailure() << "no event line \"" << event << "\"";
    return ::testing::AssertionSuccess();
}
