// A memo for tests: the log's lines in a plain list.
#pragma once
#include <string>
#include <vector>

#include "support/CRTmemo.h"

class MemoLog : public TMemoLines {
public:
    int Count() const override { return int(lines.size()); }
    void DeleteFirst() override { lines.erase(lines.begin()); }
    void Append(const std::string& Line) override { lines.push_back(Line); }

    std::vector<std::string> lines;
};

// Binds LogFile to a fresh memo and opens it, as the link set-up does.
inline void BindLog(MemoLog& memo)
{
    AssignMemo(LogFile, &memo);
    LogFile.Rewrite();
}
