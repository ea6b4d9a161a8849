#include "AnswerFuzz.h"

#include "FakeClock.h"
#include "MemoLog.h"
#include "ScriptedChannel.h"
#include "protocol/prik_232.h"

AnswerReadResult ReadAnswerFromBytes(const uint8_t* data, size_t size)
{
    FakeClock clock;
    MemoLog memo;
    BindLog(memo);
    ScriptedChannel channel;
    tChnVirt* saved = Link;
    Link = &channel;
    BoardAddress = '0';
    channel.Feed(Bytes(data, data + size));
    AnswerReadResult r;
    r.accepted = ReadAnswer();
    r.answer = Answer;
    r.log = memo.lines;
    Link = saved;
    AssignMemo(LogFile, nullptr);
    return r;
}
