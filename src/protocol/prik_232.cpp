#include "protocol/prik_232.h"

#include <algorithm>

#include "channels/ChnVirtW.h"
#include "platform/Events.h"
#include "platform/Ticks.h"
#include "protocol/BoardCommands.h"
#include "protocol/Frames.h"
#include "support/TimerW.h"

namespace {

constexpr uint32_t SendPauseMs = 2;
constexpr uint32_t StreamStepMs = 2;  // a running answer whose length is not known

// Microseconds the line needs for n characters at 9600 bit/s, 10 bits each.
uint64_t LineMicros(uint64_t n) { return (n * 10'000'000 + 9599) / 9600; }

// The frame of an answer whose text starts with this letter: start byte,
// address, text, CR and checksum.
uint32_t FrameBytes(char letter) { return uint32_t(Board::AnswerLength(letter)) + 4; }

}  // namespace

BoardLink::BoardLink() = default;

BoardLink::~BoardLink() = default;

void BoardLink::BuildFrame(const uint8_t* text, size_t n, char address)
{
    txBuffer_[0] = SOH;
    txBuffer_[1] = uint8_t(address);
    std::copy_n(text, n, txBuffer_ + 2);
    txBuffer_[2 + n] = CR;
    txBuffer_[3 + n] = Board::FrameSum(txBuffer_ + 1, n + 2);
    txLength_ = uint8_t(n + 4);
}

std::string BoardLink::CommandText() const
{
    return txLength_ >= 4 ? std::string(reinterpret_cast<const char*>(txBuffer_) + 2, txLength_ - 4U) : std::string();
}

// Keeps the exchange's result and tells the observer.
ExchangeResult BoardLink::Finish(ExchangeResult result)
{
    requestMicros_ = 0;
    lineRestsSince_ = platform::GetMicros();
    lastOutcome_ = result;
    if (observer_)
        observer_(CommandText(), result);
    return result;
}

ExchangeResult BoardLink::Reject(Outcome outcome)
{
    answer_.clear();
    Log(std::string(FailurePrefix) + FailureReason(outcome));
    // A failed exchange is the moment to ask whether the device is still
    // there; a healthy link pays nothing for the question.
    if (channel_->DeviceLost()) {
        DeviceGone();
        outcome = Outcome::DeviceGone;
    }
    return Finish({outcome, 0});
}

void BoardLink::SendFrame()
{
    if (WaitingForDevice())
        return;
    // The pause before a request: the line rests at least 2 ms after the last
    // exchange ended, and window events are handled meanwhile (an operator's
    // click waits for no part of an exchange). The frame is already in
    // txBuffer_, which no handler touches. A line that has rested that long
    // already (the first request of a polling cycle, after the cycle's
    // interval, when the window's events were handled) is not paused again,
    // and what may have come since is discarded. The pause watches the device
    // as well: one that stays quiet throughout holds no byte at its end, so
    // when the channel holds none either there is nothing to discard, and the
    // device is not asked to.
    const bool rested = lineRestsSince_ != 0 && platform::GetMicros() - lineRestsSince_ >= uint64_t(SendPauseMs) * 1000;
    const int device = channel_->ReadyHandle();
    const bool quiet = !rested && !DelayWatching(SendPauseMs, device) && device >= 0;
    if (!quiet || channel_->RxHeld() > 0)
        channel_->PurgeRx();
    // A frame that did not go out shows up as a missing answer. The channel
    // keeps a failed write's error, and refuses every later write, until it
    // is read: read here, so that the next frame is tried, and said once
    // until a frame goes out again.
    channel_->Write(txBuffer_, txLength_);
    // A device that has gone away is said as such when the exchange ends.
    const bool failed = channel_->GetTxError() != 0 && channel_->GetState() == ChnState::Connected;
    if (failed && writeFailure_.empty() && !channel_->DeviceLost())
        Log(PortName() + ": a request could not be written to " + DevicePath() + " (" + channel_->WriteFailure() + ")");
    writeFailure_ = failed ? channel_->WriteFailure() : std::string();
    if (failed && writeFailure_.empty())
        writeFailure_ = "not taken";
    requestMicros_ = platform::GetMicros();
    pacing_.sent = true;
    pacing_.sentFrame = txLength_ > 4 ? FrameBytes(Board::AnswerLetterOf(char(txBuffer_[2]))) : 0;
}

bool BoardLink::CommandTextAllowed(const std::string& Text)
{
    return std::none_of(Text.begin(), Text.end(), [](char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; });
}

bool BoardLink::SendCommandChar(char c) { return SendCommand(std::string(1, c)); }

bool BoardLink::SendCommand(const std::string& Text) { return SendCommand(Text, boardAddress_); }

bool BoardLink::SendCommand(const std::string& Text, char address)
{
    // A text that does not fit one frame is cut to the first CommandMax bytes.
    const std::string text = Text.substr(0, CommandMax);
    if (!CommandTextAllowed(text)) {
        Log("Command refused: it holds a control byte, which cannot travel inside a frame");
        return false;
    }
    BuildFrame(reinterpret_cast<const uint8_t*>(text.data()), text.size(), address);
    SendFrame();
    return true;
}

void BoardLink::StartPacing()
{
    const bool sent = pacing_.sent;
    const uint32_t expected = pacing_.sentFrame;
    pacing_ = Pacing{};
    pacing_.fresh = sent;
    pacing_.frameBytes = sent ? expected : 0;
    if (sent)
        pacing_.sentMicros = platform::GetMicros();
    // An answer of known length to a board whose turnaround is known is
    // awaited whole: its first byte is due a turnaround after the request,
    // its last as long after that as the line needs for the rest.
    if (sent && expected > 0 && turnaround_.Known())
        pacing_.aimMicros = pacing_.sentMicros + turnaround_.AimMicros() + LineMicros(expected - 1);
}

// Dates the answer by its start byte, just taken: it came at least as long
// before now as the line needs for the bytes the channel holds after it.
// An answer that was whole at the aimed moment confirms the turnaround. One
// whose start byte came (nearly) alone is dated to a character and teaches
// it; one found with more of it, but not whole, may have come in a burst
// long before (a USB adapter's latency timer) and is not dated so.
void BoardLink::BeganAnswer()
{
    const uint64_t now = platform::GetMicros();
    const uint32_t held = channel_->RxHeld();
    const uint64_t since = LineMicros(held);
    pacing_.begun = true;
    pacing_.firstMicros = now > since ? now - since : 0;
    if (pacing_.sentMicros == 0)
        return;
    const bool aimed = pacing_.aimMicros > 0;
    if (aimed && pacing_.frameBytes > 0 && held + 1 >= pacing_.frameBytes)
        turnaround_.Confirmed();
    else if (held <= 1)
        turnaround_.Measured(pacing_.firstMicros > pacing_.sentMicros ? pacing_.firstMicros - pacing_.sentMicros : 0);
    else if (aimed)
        turnaround_.Missed();
}

int BoardLink::Device() const { return pacing_.deviceMute ? -1 : channel_->ReadyHandle(); }

uint64_t BoardLink::AnswerEndMicros() const { return pacing_.firstMicros + LineMicros(pacing_.frameBytes - 1); }

// Whether the next wait comes before asking the channel for a byte: right
// after a request, until the whole answer is due or, when that is not known,
// on the device, which ends the wait as soon as a byte comes; and while the
// rest of an answer of known length is still on the line. Bytes the channel
// holds are taken at once, at no cost.
bool BoardLink::WaitBeforeAsking()
{
    if (channel_->RxHeld() > 0)
        return false;
    if (!pacing_.begun && pacing_.aimMicros > 0)
        return pacing_.fresh && platform::GetMicros() < pacing_.aimMicros;
    if (!pacing_.begun)
        return pacing_.fresh && Device() >= 0;
    return pacing_.frameBytes > 0 && platform::GetMicros() < AnswerEndMicros();
}

// One wait for bytes, at most leftMs; true when it ended with the device readable.
bool BoardLink::AwaitBytes(uint32_t leftMs)
{
    if (!pacing_.begun && pacing_.aimMicros > 0) {
        const uint64_t now = platform::GetMicros();
        if (now < pacing_.aimMicros) {
            platform::WaitForInputOrEventsMicros(
                -1, uint32_t(std::min<uint64_t>(pacing_.aimMicros - now, uint64_t(leftMs) * 1000)));
            return false;
        }
        // Nothing by then: the board is slower than it was, or silent; the
        // device is watched as for a board not known yet.
    }
    if (pacing_.begun && pacing_.frameBytes > 0) {
        const uint64_t now = platform::GetMicros();
        const uint64_t end = AnswerEndMicros();
        if (now < end) {
            platform::WaitForInputOrEventsMicros(-1, uint32_t(std::min<uint64_t>(end - now, uint64_t(leftMs) * 1000)));
            return false;
        }
        // The rest is late (a UART's receive time-out, a USB adapter's
        // latency): it comes in one piece, so the device is watched.
        return platform::WaitForInputOrEvents(Device(), leftMs);
    }
    if (pacing_.begun && platform::GetTickCount() - pacing_.lastByteTick <= StreamStepMs) {
        // Bytes of an answer of unknown length are coming: take them in twos.
        platform::WaitForInputOrEvents(-1, std::min(leftMs, StreamStepMs));
        return false;
    }
    return platform::WaitForInputOrEvents(Device(), leftMs);
}

bool BoardLink::ReadByteTimed(uint8_t& b)
{
    // The allowance is replyTimeout_ + 1 waits of 2 ms. Instead of polling the
    // receive queue every 2 ms, the wait sleeps until a window event is
    // handled, a byte comes, a known answer's last byte is due, or the
    // allowance is used up; a byte that arrives by the end of the allowance is
    // still taken, and window events end every wait at once, whatever it
    // waits for.
    const uint32_t allowance = (uint32_t(replyTimeout_) + 1) * 2;
    const uint32_t start = platform::GetTickCount();
    bool woken = false;  // the last wait ended with the device readable
    for (;;) {
        const uint32_t elapsed = platform::GetTickCount() - start;
        const bool last = elapsed >= allowance;
        if (last || woken || !WaitBeforeAsking()) {
            if (!channel_->RxEmpty()) {
                b = channel_->ReadChar();
                pacing_.lastByteTick = platform::GetTickCount();
                pacing_.fresh = false;
                return false;
            }
            // Readable with nothing to read: the device has hung up, and
            // watching it on would turn every wait into a spin.
            if (woken && channel_->DeviceLost())
                pacing_.deviceMute = true;
        }
        if (last)
            return true;
        woken = AwaitBytes(allowance - elapsed);
    }
}

ExchangeResult BoardLink::ReadAnswer()
{
    if (WaitingForDevice()) {
        answer_.clear();
        return Finish({Outcome::DeviceGone, 0});
    }
    replyTimeout_ = 200;
    StartPacing();
    uint8_t b = 0;

    // Bytes before the start byte are skipped, but not forever: a line that
    // streams noise would otherwise hold the polling cycle in this loop.
    size_t stray = 0;
    for (;;) {
        if (ReadByteTimed(b))
            return Reject(Outcome::NoAnswer);
        if (b == ETX)
            break;
        if (++stray > StraySkipMax)
            return Reject(Outcome::NoAnswer);
    }
    BeganAnswer();

    if (ReadByteTimed(b))
        return Reject(Outcome::NoAddress);
    // The board the request went to answers, whatever address was chosen
    // since: a change applies to the next frame.
    const uint8_t asked = txLength_ >= 4 ? txBuffer_[1] : uint8_t(boardAddress_);
    if (b != asked)
        return Reject(Outcome::WrongAddress);
    unsigned sum = b;
    answer_.clear();

    // Text up to and including the CR; control bytes count in the sum only.
    // A text that runs past every real layout without its CR is given up.
    size_t textBytes = 0;
    for (;;) {
        if (ReadByteTimed(b))
            return Reject(Outcome::NoCR);
        sum += b;
        if (b == CR)
            break;
        if (++textBytes > AnswerMax)
            return Reject(Outcome::NoCR);
        if (b >= 32)
            answer_.push_back(char(b));
        if (textBytes == 1)  // the letter tells the answer's length
            pacing_.frameBytes = FrameBytes(char(b));
    }

    if (ReadByteTimed(b))
        return Reject(Outcome::NoCRC);
    if (b != uint8_t(sum))
        return Reject(Outcome::BadCRC);

    // From the request's write to the answer's last byte, just taken.
    const uint64_t now = platform::GetMicros();
    const uint64_t took = requestMicros_ != 0 && now > requestMicros_ ? now - requestMicros_ : 0;
    if (logAnswers_)
        Log(answer_);
    return Finish({Outcome::Answered, took});
}
