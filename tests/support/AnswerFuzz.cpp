/*
 * Runs one pass of BoardLink's answer reader over the caller's bytes and returns whether it was
 * answered, the answer text and the lines the memo log holds afterwards.
 */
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
    BoardLink link;
    link.SetLineSink(LogLine);
    link.UseChannel(channel);
    channel.Feed(Bytes(data, data + size));
    AnswerReadResult r;
    r.accepted = link.ReadAnswer().Answered();
    r.answer = link.Answer();
    r.log = memo.lines;
    AssignMemo(LogFile, nullptr);
    return r;
}
