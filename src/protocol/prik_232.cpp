#include "protocol/prik_232.h"

#include <algorithm>

#include "channels/ChnVirtW.h"
#include "platform/Events.h"
#include "platform/Ticks.h"
#include "protocol/BoardCommands.h"
#include "support/CRTmemo.h"
#include "support/TimerW.h"

namespace {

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

}  // namespace

BoardLink::BoardLink() = default;

BoardLink::~BoardLink() = default;

void BoardLink::BuildFrame(const uint8_t* text, size_t n)
{
    txBuffer_[0] = SOH;
    txBuffer_[1] = uint8_t(boardAddress_);
    std::copy_n(text, n, txBuffer_ + 2);
    txBuffer_[2 + n] = CR;
    txBuffer_[3 + n] = FrameSum(txBuffer_ + 1, n + 2);
    txLength_ = uint8_t(n + 4);
}

bool BoardLink::Reject(const char* reason)
{
    answer_.clear();
    pacing_.bytesToCome = 0;
    LogLine(std::string(FailurePrefix) + reason);
    // A failed exchange is the moment to ask whether the device is still
    // there; a healthy link pays nothing for the question.
    if (channel_->DeviceLost())
        DeviceGone();
    return false;
}

void BoardLink::SendFrame()
{
    if (waiting_)
        return;
    // The pause before a request; window events are handled during it (an
    // operator's click waits for no part of an exchange). The frame is already
    // in txBuffer_, which no handler touches.
    Delay(SendPauseMs);
    channel_->PurgeRx();
    // The outcome of the write is not examined: a frame that did not go out
    // shows up as a missing answer.
    channel_->Write(txBuffer_, txLength_);
}

void BoardLink::SendCommandChar(char c)
{
    const auto byte = uint8_t(c);
    BuildFrame(&byte, 1);
    SendFrame();
}

void BoardLink::SendCommand(const std::string& Text)
{
    // A text that does not fit one frame is cut to the first CommandMax bytes.
    const size_t n = std::min(Text.size(), CommandMax);
    BuildFrame(reinterpret_cast<const uint8_t*>(Text.data()), n);
    SendFrame();
}

void BoardLink::BuildSetTimeFrame(const std::tm& Local)
{
    const std::string text = "2" + Board::SetClockDigits(Local);
    BuildFrame(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void BoardLink::SendSetTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    BuildSetTimeFrame(local);
    SendFrame();
}

bool BoardLink::ReadByteTimed(uint8_t& b)
{
    // The allowance is replyTimeout_ + 1 waits of 2 ms. Instead of polling the
    // receive queue every 2 ms, the wait sleeps until a window event is
    // handled, a byte comes, or the allowance is used up; a byte that arrives
    // by the end of the allowance is still taken, and window events end
    // every wait at once, whatever it waits for.
    const uint32_t allowance = (uint32_t(replyTimeout_) + 1) * 2;
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        if (!channel_->RxEmpty()) {
            b = channel_->ReadChar();
            pacing_.lastByteTick = platform::GetTickCount();
            if (pacing_.bytesToCome > 0)
                --pacing_.bytesToCome;
            return false;
        }
        const uint32_t now = platform::GetTickCount();
        const uint32_t elapsed = now - start;
        if (elapsed >= allowance)
            return true;
        const uint32_t left = allowance - elapsed;
        if (pacing_.bytesToCome > 0)  // the rest of a known layout: one wait for all of it
            platform::WaitForInputOrEvents(-1, std::min(left, LineTimeMs(pacing_.bytesToCome)));
        else if (now - pacing_.lastByteTick <= StreamStepMs)  // bytes are coming: take them in twos
            platform::WaitForInputOrEvents(-1, std::min(left, StreamStepMs));
        else
            platform::WaitForInputOrEvents(channel_->ReadyHandle(), left);
    }
}

bool BoardLink::ReadAnswer()
{
    if (waiting_) {
        answer_.clear();
        return false;
    }
    replyTimeout_ = 200;
    pacing_.bytesToCome = 0;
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
    if (b != uint8_t(boardAddress_))
        return Reject(Reason::WrongAddress);
    unsigned sum = b;
    answer_.clear();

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
            answer_.push_back(char(b));
        if (textBytes == 1)  // the letter tells how much follows: the text, CR and checksum
            pacing_.bytesToCome = uint32_t(Board::AnswerLength(char(b))) - 1 + 2;
    }

    if (ReadByteTimed(b))
        return Reject(Reason::NoCRC);
    if (b != uint8_t(sum))
        return Reject(Reason::BadCRC);

    if (logAnswers_)
        LogLine(answer_);
    return true;
}
