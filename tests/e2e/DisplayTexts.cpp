// The display texts of tests/tables/display-texts.txt, and what the board
// received of them.
#include "DisplayTexts.h"

#include <algorithm>
#include <stdexcept>

#include "CaseTable.h"
#include "Iconv.h"

namespace {

// `fields` counts the kind itself, so a shown row has 2 and a refused one 4. A misspelt kind
// throws whichever kind is asked for, so no row drops out unnoticed. The header fills its lists
// from here during static initialisation, where a throw ends the test program before its tests
// run.
std::vector<CaseRow> DisplayTextRows(const std::string& kind, size_t fields)
{
    std::vector<CaseRow> rows;
    for (CaseRow& row : ReadCaseTable("display-texts.txt")) {
        if (row[0] != "shown" && row[0] != "refused")
            throw std::runtime_error("display-texts.txt: \"" + row[0] + "\" is neither shown nor refused");
        if (row[0] != kind)
            continue;
        if (row.size() != fields)
            throw std::runtime_error("display-texts.txt: a " + kind + " row has " + std::to_string(row.size())
                + " fields, not " + std::to_string(fields));
        rows.push_back(std::move(row));
    }
    // With an empty list, the tests that loop over these texts would pass without trying one.
    if (rows.empty())
        throw std::runtime_error("display-texts.txt has no " + kind + " text");
    return rows;
}

}  // namespace

std::vector<std::string> ShownDisplayTexts()
{
    std::vector<std::string> texts;
    for (const CaseRow& row : DisplayTextRows("shown", 2))
        texts.push_back(row[1]);
    return texts;
}

std::vector<UnshowableText> UnshowableDisplayTexts()
{
    std::vector<UnshowableText> texts;
    // Columns after the kind follow the member order of UnshowableText: what, text, named.
    for (const CaseRow& row : DisplayTextRows("refused", 4))
        texts.push_back({row[1], row[2], row[3]});
    return texts;
}

std::vector<std::string> TextFrames(const sim::Simulator& board, char address)
{
    std::vector<std::string> texts;
    // rfind with position 0 looks at the first character only: "0Start" is kept, "JC" is not.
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
    // The whole frame is compared, leading "0" included, so for Start it must be "0Start". Testing
    // for empty first keeps back() off an empty list.
    if (frames.empty() || frames.back() != "0" + *bytes)
        return ::testing::AssertionFailure()
            << "the last text frame is " << (frames.empty() ? "none" : ::testing::PrintToString(frames.back()));
    // For address '3' this gives "board 3: text Start" on a line of several boards, otherwise
    // "text Start". The event holds the text as passed in, not the converted bytes.
    const std::string event = (severalBoards ? std::string("board ") + address + ": " : "") + "text " + text;
    const auto events = board.Events();
    if (std::find(events.begin(), events.end(), event) == events.end())
        return ::testing::AssertionFailure() << "no event line \"" << event << "\"";
    return ::testing::AssertionSuccess();
}
