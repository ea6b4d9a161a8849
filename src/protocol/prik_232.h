// The link to one board: request framing, answer reading and checking, and
// the link's set-up on the selected port, all kept in one BoardLink object.
//
// Frames, both directions (bytes in hexadecimal, text in ASCII):
//
//   request:  01 <address> <command text> 0D <sum>
//   answer:   03 <address> <answer text>  0D <sum>
//
//   <address>  one character, "0" to "7"
//   <sum>      address, text and CR added modulo 256; the start byte is not summed
//
//   e.g. the temperature query "I" to board "0":   01 30 49 0D 86
//        its answer "T" + four hex digits, units first: 03 30 54 34 43 39 30 0D 71
//
// An answer's text starts with a letter that names its layout (BoardCommands.h).
// Bytes before an answer's 03 are skipped; bytes below 32 in its text count in
// the sum but are not kept.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/Outcome.h"
#include "protocol/Turnaround.h"

class tChnVirt;
class TMemoLines;
namespace platform {
struct PortHolder;
}

constexpr uint8_t SOH = 0x01;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t CR = 0x0D;
constexpr size_t TxBufferSize = 128;
constexpr size_t CommandMax = TxBufferSize - 4;  // longest command text that fits a frame
// Longest answer text accepted before its CR; the longest real answer has 63.
constexpr size_t AnswerMax = 128;
// Bytes skipped while looking for the start of an answer before giving up.
constexpr size_t StraySkipMax = 1024;

// How one bring-up went, step by step. The steps are logged with their codes
// as they run; this is the same story as a value.
struct BringUpResult {
    // The bring-up's steps, numbered as OpenLink's result counts them.
    enum Step : int { Done = 0, SetParam = 1, GetParam = 2, Open = 3, Connect = 4 };
    int failedStep = Done;    // the last step whose code was not 0; Done when none
    uint16_t codes[4] = {};   // the code of each step, SetParam first
    std::string openFailure;  // the device and the system's reason, when Open failed ("/dev/ttyS4: does not exist")
    std::string heldBy;       // the programs that hold the device, when Open failed on a busy one
    // When a holder shares its line and the link went through it: the
    // share's socket; the steps, codes and failure are then those on it.
    std::string sharePath;
    // The line said of a share: that the link goes through it, or why a
    // socket under its name was refused ("COM1: /run/merovin/ttyUSB0.sock is
    // not used: pid 77 listens on it, not the holder of /dev/ttyUSB0").
    std::string shareNote;
    // A link that takes no share (SetOwnLineOnly) whose device a holder
    // shares: that share's socket; the holder is in heldBy.
    std::string sharedByHolder;
    bool Up() const { return failedStep == Done; }
};

// The label a bring-up step's code is logged after ("PRT Open=").
const char* StepLabel(int step);

// Where a link writes its lines: bring-up steps, failure lines, answers.
using LinkLineSink = std::function<void(const std::string& line)>;
// Told of every exchange as it ends: the command text it was for (the
// frame's text, command letter first) and how it ended.
using ExchangeObserver = std::function<void(const std::string& command, const ExchangeResult& result)>;

// Everything one link to a board holds: its channel, the frame being sent, the
// last answer, the board's address and the pacing of the answer waits. The
// window owns one; a test or a tool makes its own. Its lines go to the sink
// it is given (the window's: the log page through LogFile); without one they
// are not written.
class BoardLink {
public:
    BoardLink();  // address "0", answers not logged, no channel yet
    ~BoardLink();
    BoardLink(const BoardLink&) = delete;
    BoardLink& operator=(const BoardLink&) = delete;

    // --- Exchange ---------------------------------------------------------
    // Waits 2 ms (handling window events) unless the line has rested that
    // long since the last exchange ended, discards pending input and writes
    // the frame in TxBuffer. A failed write is not reported here: it shows as
    // a missing answer.
    void SendFrame();
    // A command text holding a control byte (below 32, or 127) is refused:
    // nothing is framed or sent, one line is logged, and the result is false.
    // The start byte and CR frame a request, and some boards restart a frame
    // at every start byte, so no caller may put them inside one.
    bool SendCommandChar(char c);
    // A text longer than CommandMax is cut to its first CommandMax bytes.
    bool SendCommand(const std::string& Text);
    // The same to the board at `address`, whatever BoardAddress() is.
    bool SendCommand(const std::string& Text, char address);
    // Whether the text may travel inside a request: no control byte.
    static bool CommandTextAllowed(const std::string& Text);
    // True when no byte came in time (b untouched), false when a byte was read.
    bool ReadByteTimed(uint8_t& b);
    // Reads and checks the answer to the request last sent: its address must
    // be the one that request went to. Answered: a
    // valid answer is in Answer(). One of the six failures: Answer is empty
    // and one failure line was written. DeviceGone: the device has gone away
    // (after the failure line of this exchange, if one was written) or is
    // being waited for; nothing was exchanged. The result is kept
    // (LastOutcome) and told to the observer.
    ExchangeResult ReadAnswer();
    // How the last exchange ended; NoAnswer before the first.
    const ExchangeResult& LastOutcome() const { return lastOutcome_; }
    // The command text of the last frame built, command letter first.
    std::string CommandText() const;
    // Told of every exchange as it ends; an empty one removes it.
    void SetExchangeObserver(ExchangeObserver observer) { observer_ = std::move(observer); }
    // Where the link's lines go; an empty sink writes them nowhere.
    void SetLineSink(LinkLineSink sink) { lineSink_ = std::move(sink); }

    // Text of the last valid answer, letter first; empty after a rejected one.
    const std::string& Answer() const { return answer_; }
    // The address character of the board, "0" to "7"; a change applies to the
    // next frame (an answer being read is checked against its request's).
    char BoardAddress() const { return boardAddress_; }
    void SetBoardAddress(char address) { boardAddress_ = address; }
    // Whether every valid answer's text is written to the log too.
    bool LogAnswers() const { return logAnswers_; }
    void SetLogAnswers(bool on) { logAnswers_ = on; }
    // 2 ms waits, plus one, allowed per awaited byte; ReadAnswer sets it to 200.
    uint16_t ReplyTimeout() const { return replyTimeout_; }
    // The last frame built.
    const uint8_t* TxBuffer() const { return txBuffer_; }
    uint8_t TxLength() const { return txLength_; }

    // --- Link set-up ------------------------------------------------------
    // Registers the serial kind, binds LogFile to the memo and makes it the
    // link's sink, logs "Start Komunikace" and creates the serial channel.
    // Returns 1.
    int InitLink(TMemoLines* Memo);
    // The same with the link's lines going to the given sink; LogFile is
    // left alone (a tool's own collector).
    int InitLink(LinkLineSink sink);
    // Takes the channel down if it is up, configures it for COM ComIndex+1 and
    // opens and connects it, logging every step with its code. A refused
    // SetParam or GetParam ends the bring-up there, before anything is
    // opened. A device that another program holds is reached through the
    // line that program shares (platform::FindShare), with one line that
    // says so ("COM1: /dev/ttyUSB0 is served by merovin-cli (pid 4242);
    // polling through its shared line at /run/merovin/ttyUSB0.sock"), the
    // steps on the share logged after it. A device that is not there, or
    // held and not shared, is then waited for (WaitingForDevice), with one
    // line that says so.
    BringUpResult OpenLink();
    // The selected port, 0 to 3 for COM1 to COM4: the one the next
    // OpenLink brings up.
    uint8_t ComIndex() const { return comIndex_; }
    void SetComIndex(uint8_t index) { comIndex_ = index; }
    // The port the channel was last brought up on, which its exchanges use
    // and its lines name until the next OpenLink, whatever was chosen since.
    uint8_t LinkedComIndex() const { return linkedIndex_; }
    // What the channel reported of itself at the last bring-up.
    const std::string& ChannelDescription() const { return channelDescription_; }
    // The socket of the shared line the frames go through; empty while they
    // go to the port's device itself.
    const std::string& SharePath() const { return sharePath_; }

    // Why the last request could not be written to the device (the
    // channel's reason), or empty when it went out.
    const std::string& RequestWriteFailure() const { return writeFailure_; }

    // --- A device that goes away or is held ---------------------------------
    // When the device hangs up or vanishes under an open port (an adapter
    // pulled out), is not there when the port is brought up, or is held by
    // another program then, the link logs one line and waits for it:
    // meanwhile no exchange is tried (the senders do nothing; ReadAnswer
    // returns DeviceGone and logs nothing). A shared line that closes under
    // the link is waited for as a held device is.
    bool WaitingForDevice() const { return waiting_ != WaitFor::Nothing; }
    // While waiting: looks for the device and, once it is there (or free),
    // opens and connects the channel again (the line settings applied anew),
    // trying at most once a second (four times a second for a held one);
    // a held one is also reached through its holder's share once there is
    // one (looked for at most every 2 s, and only while a socket stands at
    // the share's conventional place or the one last used). Logs one line
    // when the link is up again. True when the link is up.
    // Costs nothing while the link is up.
    bool Recover();

    // A line's owner goes to the device itself, never through another
    // program's share of it: a held device is then waited for, shared or
    // not, and a share found is only named (BringUpResult::sharedByHolder).
    void SetOwnLineOnly(bool only) { ownLineOnly_ = only; }

    // The channel that carries the frames: the one InitLink made, or one lent
    // with UseChannel; null before either.
    tChnVirt* Channel() const { return channel_; }
    // Carries the frames over a channel the caller keeps (a scripted one in
    // tests, or one a tool opened itself). The channel InitLink made, if any, stays owned.
    void UseChannel(tChnVirt& channel) { channel_ = &channel; }

private:
    void BuildFrame(const uint8_t* text, size_t n, char address);
    ExchangeResult Reject(Outcome outcome);
    ExchangeResult Finish(ExchangeResult result);
    void Log(const std::string& line) const;
    // The waits of an answer (see pacing_).
    void StartPacing();
    void BeganAnswer();
    int Device() const;
    uint64_t AnswerEndMicros() const;
    bool WaitBeforeAsking();
    bool AwaitBytes(uint32_t leftMs);
    void AwaitState(uint16_t wanted);
    void DeviceGone();
    enum class WaitFor : uint8_t { Nothing, Device, Release };
    void StartWaiting(WaitFor what);
    bool WaitForHeldDevice(BringUpResult& result);
    void SetOwnChannel(const std::string& kind);
    std::string LinkParam() const;  // the channel's parameter text for the linked port
    void BackOnDevice();
    uint16_t BringUpSteps(BringUpResult& result);
    bool TakeShare(const std::vector<platform::PortHolder>& holders, BringUpResult& result);
    bool LookForShareAgain();
    std::string PortName() const;    // "COM1", of the port brought up
    std::string DevicePath() const;  // the device that port is mapped to

    std::unique_ptr<tChnVirt> ownChannel_;  // made by InitLink
    tChnVirt* channel_ = nullptr;
    char boardAddress_ = '0';
    bool logAnswers_ = false;
    std::string writeFailure_;  // why the last frame could not be written; empty when it went out
    uint16_t replyTimeout_ = 80;
    uint8_t txBuffer_[TxBufferSize] = {};
    uint8_t txLength_ = 0;
    // Handed to the channel at every bring-up as its receive buffer; the
    // serial channel keeps its own queues, so nothing is read from it here.
    uint8_t rxBuffer_[128] = {};
    std::string answer_;
    uint8_t comIndex_ = 0;
    uint8_t linkedIndex_ = 0;
    std::string channelDescription_;

    LinkLineSink lineSink_;
    ExchangeObserver observer_;
    ExchangeResult lastOutcome_;
    uint64_t requestMicros_ = 0;   // when the last request was written; 0 when none since the last answer
    uint64_t lineRestsSince_ = 0;  // when the last exchange ended; 0 none since the bring-up

    WaitFor waiting_ = WaitFor::Nothing;  // for the device of ComIndex to come back, or to be let go
    bool retried_ = false;                // a reopen was tried since the wait began
    uint32_t lastRetryTick_ = 0;
    std::string sharePath_;     // the share the own channel carries the frames through; empty: the device
    std::string lastShare_;     // the share last gone through, looked at again while the device is held
    std::string shareRefusal_;  // the refusal last said, not said again in the same bring-up's waits
    bool shareLooked_ = false;  // a share was looked for since the wait began
    bool ownLineOnly_ = false;  // never through a share (SetOwnLineOnly)
    uint32_t lastShareLookTick_ = 0;

    // How the waits of an answer are paced. Every wake-up costs, and waking
    // for every byte of an answer costs more than it gains. The answer's
    // length is known from the command (and then from its letter), and the
    // board's turnaround from its recent answers (turnaround_), so the reader
    // sleeps once, to the microsecond, until the answer's last byte is due,
    // and one read takes the whole answer. Until the turnaround is known, or
    // when that wait was short, the device is watched: the wait ends when it
    // turns readable, one read takes what has come, which dates the answer's
    // first byte (and teaches the turnaround), and the rest is awaited in one
    // wait that ends when its last byte is due on the line.
    struct Pacing {
        bool sent = false;          // a request went out since the last answer was begun
        uint32_t sentFrame = 0;     // frame bytes of the answer that request brings
        bool fresh = false;         // after a request, no byte of its answer taken yet
        bool begun = false;         // the answer's start byte was taken
        uint64_t firstMicros = 0;   // from then on the rest is due at the line's pace
        uint32_t frameBytes = 0;    // the answer's frame, start byte to checksum; 0 unknown
        uint32_t lastByteTick = 0;  // when the last byte was taken
        bool deviceMute = false;    // hung up: the waits go by time alone
        uint64_t sentMicros = 0;    // when the reader began on the answer to a request; 0: no request
        uint64_t aimMicros = 0;     // when the whole answer is due, by the turnaround; 0: not aimed
    } pacing_;
    TTurnaround turnaround_;
};
