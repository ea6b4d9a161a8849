// The log console: a buffered text file whose device turns every completed
// line into one new line of the log memo, capped at 501 lines.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the device needs of the window's memo: its line list.
class TMemoLines {
public:
    virtual ~TMemoLines() = default;
    virtual int Count() const = 0;
    virtual void DeleteFirst() = 0;
    virtual void Append(const std::string& Line) = 0;
};

enum class TFileMode { Closed, Input, Output, InOut };

struct TTextFile;
using TTextFunc = int (*)(TTextFile& F);  // device routine; returns an I/O result, 0 = success

// A buffered text file with device routines, as the runtime's text files are.
struct TTextFile {
    static constexpr int BufSize = 128;

    TFileMode Mode = TFileMode::Closed;
    int BufPos = 0;  // bytes waiting in Buffer (output), next byte to read (input)
    int BufEnd = 0;  // bytes delivered by the device (input)
    char Buffer[BufSize] = {};
    TTextFunc OpenFunc = nullptr;
    TTextFunc InOutFunc = nullptr;
    TTextFunc FlushFunc = nullptr;
    TTextFunc CloseFunc = nullptr;
    int Handle = -1;
    std::string Name;
    int IOResult = 0;  // result of the last operation

    // I/O results of the runtime's text files.
    static constexpr int NotAssigned = 102;
    static constexpr int NotOpenForInput = 104;
    static constexpr int NotOpenForOutput = 105;

    void Rewrite();  // open for output
    void Append();   // open for appending (output on this device)
    void Reset();    // open for reading
    void Write(const std::string& S);
    void Write(int32_t N);
    void WriteLn();  // CR LF, then the flush routine
    bool Eof();
    void Close();
};

// A memo that only keeps its lines in a list: the log page of a program with
// no window (the command-line tool reads the failure lines from it) and of tests.
class TMemoList : public TMemoLines {
public:
    int Count() const override { return int(lines.size()); }
    void DeleteFirst() override { lines.erase(lines.begin()); }
    void Append(const std::string& Line) override { lines.push_back(Line); }

    std::vector<std::string> lines;
};

// Bound memo and the line being assembled, one set per program.
extern TMemoLines* BoundMemo;
extern std::string LineBuffer;
constexpr size_t LineBufferMax = 131;
constexpr int MemoLineCap = 500;

// The system's log.
extern TTextFile LogFile;

void AssignMemo(TTextFile& F, TMemoLines* Memo);

// Receives every line the memo gets (a log file keeps them). What it returns,
// when not empty, is put on the memo after that line and not given to the
// sink: a note of the sink's own, such as "the log file cannot be written".
using TLineSink = std::function<std::string(const std::string& Line)>;
// One sink at a time; an empty one removes it. Binding a memo keeps it.
void SetLineSink(TLineSink Sink);

// Writes Text as one log line (writes, then ends the line).
void LogLine(const std::string& Text);
