#include "protocol/prik_232.h"

#include <algorithm>

#include "channels/ChnVirtW.h"
#include "platform/Events.h"
#include "protocol/BoardCommands.h"
#include "platform/Ticks.h"
#include "support/CRTmemo.h"

char BoardAddress = '0';
bool LogAnswers = false;
uint16_t ReplyTimeout = 80;
uint8_t TxBuffer[128];
uint8_t TxLength = 0;
uint8_t RxBuffer[128];
std::string Answer;
tChnVirt* Link = nullptr;
uint8_t ComIndex = 0;

namespace {

// How the wait for the next byte is paced. Waking for every byte of an
// answer costs more processor time than it gains: the first byte is awaited
// on the device itself, but once an answer streams in, the waits go by time.
struct {
    uint32_t lastByteTick = 0;  // when the last byte was taken
    uint32_t bytesToCome = 0;   // of the answer being read, when its layout is known
} pacing;

constexpr uint32_t SendPauseMs = 2;
constexpr uint32_t StreamStepMs = 2;                // a running answer without known layout
constexpr uint32_t ByteMicros = 10'000'000 / 9600;  // one character at the line's 9600 bit/s

// Milliseconds the line needs for n more characters.
uint32_t LineTimeMs(uint32_t n) { return (n * ByteMicros + 999) / 1000; }

// Address, text and CR summed modulo 256; the start byte is not summed.
uint8_t FrameSum(const uint8_t* from, size_t count)
{
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += from[i];
    return uint8_t(sum);
}

void BuildFrame(const uint8_t* text, size_t n)
{
    TxBuffer[0] = SOH;
    TxBuffer[1] = uint8_t(BoardAddress);
    std::copy_n(text, n, TxBuffer + 2);
    TxBuffer[2 + n] = CR;
    TxBuffer[3 + n] = FrameSum(TxBuffer + 1, n + 2);
    TxLength = uint8_t(n + 4);
}

bool Reject(const char* reason)
{
    Answer.clear();
    pacing.bytesToCome = 0;
    LogLine(std::string(FailurePrefix) + reason);
    return false;
}

}  // namespace

void SendFrame()
{
    // The pause before a request; window events are handled during it (an
    // operator's click waits for no part of an exchange). The frame is already
    // in TxBuffer, which no handler touches.
    const uint32_t start = platform::GetTickCount();
    for (uint32_t elapsed = 0; elapsed < SendPauseMs; elapsed = platform::GetTickCount() - start)
        platform::WaitForInputOrEvents(-1, SendPauseMs - elapsed);
    Link->PurgeRx();
    // The outcome of the write is not examined: a frame that did not go out
    // shows up as a missing answer.
    Link->Write(TxBuffer, TxLength);
}

void SendCommandChar(char c)
{
    const auto byte = uint8_t(c);
    BuildFrame(&byte, 1);
    SendFrame();
}

void SendCommand(const std::string& Text)
{
    // A text that does not fit one frame is cut to the first CommandMax bytes.
    const size_t n = std::min(Text.size(), CommandMax);
    BuildFrame(reinterpret_cast<const uint8_t*>(Text.data()), n);
    SendFrame();
}

void BuildSetTimeFrame(const std::tm& Local)
{
    const std::string text = "2" + Board::SetClockDigits(Local);
    BuildFrame(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void SendSetTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    BuildSetTimeFrame(local);
    SendFrame();
}

bool ReadByteTimed(uint8_t& b)
{
    // The allowance is ReplyTimeout + 1 waits of 2 ms. Instead of polling the
    // receive queue every 2 ms, the wait sleeps until a window event is
    // handled, a byte comes, or the allowance is used up; a byte that arrives
    // by the end of the allowance is still taken, and window events end
    // every wait at once, whatever it waits for.
    const uint32_t allowance = (uint32_t(ReplyTimeout) + 1) * 2;
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        if (!Link->RxEmpty()) {
            b = Link->ReadChar();
            pacing.lastByteTick = platform::GetTickCount();
            if (pacing.bytesToCome > 0)
                --pacing.bytesToCome;
            return false;
        }
        const uint32_t now = platform::GetTickCount();
        const uint32_t elapsed = now - start;
        if (elapsed >= allowance)
            return true;
        const uint32_t left = allowance - elapsed;
        if (pacing.bytesToCome > 0)  // the rest of a known layout: one wait for all of it
            platform::WaitForInputOrEvents(-1, std::min(left, LineTimeMs(pacing.bytesToCome)));
        else if (now - pacing.lastByteTick <= StreamStepMs)  // bytes are coming: take them in twos
            platform::WaitForInputOrEvents(-1, std::min(left, StreamStepMs));
        else
            platform::WaitForInputOrEvents(Link->ReadyHandle(), left);
    }
}

bool ReadAnswer()
{
    ReplyTimeout = 200;
    pacing.bytesToCome = 0;
    uint8_t b = 0;

    // Bytes before the start byte are skipped, but not forever: a line that
    // streams noise would otherwise hold the polling cycle in this loop.
    size_t stray = 0;
    for (;;) {
        if (ReadByteTimed(b))
            return Reject(Reason::NoAnswer);
        if (b == ETX)
            break;
        if (++stray > StraySkipMax)
            return Reject(Reason::NoAnswer);
    }

    if (ReadByteTimed(b))
        return Reject(Reason::NoAddress);
    if (b != uint8_t(BoardAddress))
        return Reject(Reason::WrongAddress);
    unsigned sum = b;
    Answer.clear();

    // Text up to and including the CR; control bytes count in the sum only.
    // A text that runs past every real layout without its CR is given up.
    size_t textBytes = 0;
    for (;;) {
        if (ReadByteTimed(b))
            return Reject(Reason::NoCR);
        sum += b;
        if (b == CR)
            break;
        if (++textBytes > AnswerMax)
            return Reject(Reason::NoCR);
        if (b >= 32)
            Answer.push_back(char(b));
        if (textBytes == 1)  // the letter tells how much follows: the text, CR and checksum
            pacing.bytesToCome = uint32_t(Board::AnswerLength(char(b))) - 1 + 2;
    }

    if (ReadByteTimed(b))
        return Reject(Reason::NoCRC);
    if (b != uint8_t(sum))
        return Reject(Reason::BadCRC);

    if (LogAnswers)
        LogLine(Answer);
    return true;
}

void prik_232_Init()
{
    BoardAddress = '0';
    LogAnswers = false;
    ReplyTimeout = 80;
}
