#include "support/CRTmemo.h"

#include <algorithm>

TMemoLines* BoundMemo = nullptr;
std::string LineBuffer;
TTextFile LogFile;

namespace {

constexpr char CRChar = '\r';
constexpr char LFChar = '\n';

// True when the last hand-over ended exactly at a CR: the LF of that line end
// then arrives as the first byte of the next hand-over (a line of 127
// characters does this) and belongs to the line end, not to the next line.
bool lfDue = false;

TLineSink LineSink;

// Puts a line into the memo, trimming its oldest line first when it already
// holds more than the cap.
void PutOnMemo(const std::string& Line)
{
    if (BoundMemo) {
        if (BoundMemo->Count() > MemoLineCap)
            BoundMemo->DeleteFirst();
        BoundMemo->Append(Line);
    }
}

// The sink's note goes straight to the memo: writing it through LogFile from
// here would re-enter the device while it is still emptying the buffer.
void EmitLine()
{
    PutOnMemo(LineBuffer);
    const std::string note = LineSink ? LineSink(LineBuffer) : std::string();
    LineBuffer.clear();
    for (size_t i = 0; i < note.size(); i += LineBufferMax)
        PutOnMemo(note.substr(i, LineBufferMax));
}

int MemoOutput(TTextFile& F)
{
    const int n = F.BufPos;
    F.BufPos = 0;
    int i = 0;
    if (lfDue && n > 0 && F.Buffer[0] == LFChar)
        i = 1;
    lfDue = false;
    for (; i < n; ++i) {
        const char c = F.Buffer[i];
        if (c == CRChar) {
            EmitLine();
            lfDue = i == n - 1;
            return 0;  // the rest of this hand-over (the LF of a line end) is dropped
        }
        // A line longer than the line buffer is continued on a further memo
        // line rather than cut, so that nothing logged is lost.
        if (LineBuffer.size() >= LineBufferMax)
            EmitLine();
        LineBuffer.push_back(c);
    }
    return 0;
}

int MemoInput(TTextFile& F)
{
    F.BufPos = 0;
    F.BufEnd = 0;  // nothing to read: every read finds the end of the file
    return 0;
}

int MemoClose(TTextFile&) { return 0; }

int MemoOpen(TTextFile& F)
{
    if (F.Mode == TFileMode::Input) {
        F.InOutFunc = MemoInput;
        F.FlushFunc = nullptr;
    } else {
        F.Mode = TFileMode::Output;
        F.InOutFunc = MemoOutput;
        F.FlushFunc = MemoOutput;
    }
    F.CloseFunc = MemoClose;
    LineBuffer.clear();
    lfDue = false;
    return 0;
}

}  // namespace

void SetLineSink(TLineSink Sink) { LineSink = std::move(Sink); }

void AssignMemo(TTextFile& F, TMemoLines* Memo)
{
    F.Mode = TFileMode::Closed;
    F.BufPos = 0;
    F.BufEnd = 0;
    F.OpenFunc = MemoOpen;
    F.InOutFunc = nullptr;
    F.FlushFunc = nullptr;
    F.CloseFunc = nullptr;
    F.Handle = -1;
    F.Name.clear();
    F.IOResult = 0;
    BoundMemo = Memo;
}

namespace {
void OpenAs(TTextFile& F, TFileMode mode)
{
    if (!F.OpenFunc) {
        F.IOResult = TTextFile::NotAssigned;
        return;
    }
    if (F.Mode != TFileMode::Closed)
        F.Close();
    F.Mode = mode;
    F.BufPos = 0;
    F.BufEnd = 0;
    F.IOResult = F.OpenFunc(F);
}
}  // namespace

void TTextFile::Rewrite() { OpenAs(*this, TFileMode::Output); }
void TTextFile::Append() { OpenAs(*this, TFileMode::InOut); }
void TTextFile::Reset() { OpenAs(*this, TFileMode::Input); }

void TTextFile::Write(const std::string& S)
{
    if (Mode != TFileMode::Output) {
        IOResult = NotOpenForOutput;
        return;
    }
    IOResult = 0;
    size_t i = 0;
    for (;;) {
        const size_t room = size_t(BufSize - BufPos);
        const size_t left = S.size() - i;
        if (left < room) {
            std::copy_n(S.data() + i, left, Buffer + BufPos);
            BufPos += int(left);
            return;
        }
        // The buffer is handed over the moment it is full.
        std::copy_n(S.data() + i, room, Buffer + BufPos);
        BufPos = BufSize;
        i += room;
        IOResult = InOutFunc(*this);
    }
}

void TTextFile::Write(int32_t N) { Write(std::to_string(N)); }

void TTextFile::WriteLn()
{
    Write("\r\n");
    if (IOResult == 0 && FlushFunc)
        IOResult = FlushFunc(*this);
}

bool TTextFile::Eof()
{
    if (Mode != TFileMode::Input) {
        IOResult = NotOpenForInput;
        return true;
    }
    if (BufPos >= BufEnd)
        IOResult = InOutFunc(*this);
    return BufPos >= BufEnd;
}

void TTextFile::Close()
{
    if (Mode == TFileMode::Closed)
        return;
    IOResult = 0;
    if (Mode == TFileMode::Output && InOutFunc)
        IOResult = InOutFunc(*this);
    if (CloseFunc)
        CloseFunc(*this);
    Mode = TFileMode::Closed;
}

void LogLine(const std::string& Text)
{
    LogFile.Write(Text);
    LogFile.WriteLn();
}
