// A memo for tests: the log's lines in a plain list.
#pragma once
#include "support/CRTmemo.h"

using MemoLog = TMemoList;

// Binds LogFile to a fresh memo and opens it, as the link set-up does.
inline void BindLog(MemoLog& memo)
{
    AssignMemo(LogFile, &memo);
    LogFile.Rewrite();
}
