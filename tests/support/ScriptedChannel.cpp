/*
 * Plays the device in memory. Write records a block and schedules the next scripted reply in rx;
 * RxEmpty moves the bytes that are due into held, and ReadChar hands them out one by one. A reply
 * must therefore be scripted before the write it answers, and time passes only as the platform
 * clock does.
 */
#include "ScriptedChannel.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/Ticks.h"

Bytes HexBytes(const std::string& hex)
{
    Bytes out;
    std::istringstream in(hex);
    unsigned v;
    // Stops at the first word that is not hexadecimal, keeping the bytes before it.
    while (in >> std::hex >> v)
        out.push_back(uint8_t(v));
    return out;
}

std::string HexText(const Bytes& bytes)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

Bytes AnswerFrame(const std::string& text, char address)
{
    Bytes frame(text.size() + 4);
    frame[0] = 0x03;
    frame[1] = uint8_t(address);
    std::copy(text.begin(), text.end(), frame.begin() + 2);
    frame[text.size() + 2] = 0x0D;
    // The leading 03 is left out and only the low byte is kept: text "I" from address '0' sums 30
    // + 49 + 0D to 86 (hex).
    unsigned sum = 0;
    for (size_t i = 1; i < text.size() + 3; ++i)
        sum += frame[i];
    frame.back() = uint8_t(sum);
    return frame;
}

ScriptedChannel::ScriptedChannel()
{
    Open();
    Connect();
}

void ScriptedChannel::Feed(const Bytes& bytes, uint32_t delayMs)
{
    // Bytes leave in queue order, so one fed later with a shorter delay still waits behind those
    // before it.
    const uint32_t at = platform::GetTickCount() + delayMs;
    for (uint8_t b : bytes)
        rx.push_back({b, at});
}

bool ScriptedChannel::NextByteAt(uint32_t& at) const
{
    if (rx.empty())
        return false;
    at = rx.front().at;
    return true;
}

void ScriptedChannel::Reply(const Bytes& bytes, uint32_t delayMs, uint32_t spacingMs)
{
    replies.push_back({bytes, delayMs, spacingMs});
}

void ScriptedChannel::Write(const uint8_t* Buffer, uint16_t Count)
{
    // As the serial channel: a failed write's error stays until it is read,
    // and every write meanwhile is refused.
    if (TxError != 0)
        return;
    // A refused block is neither recorded nor answered; its scripted reply waits for the next
    // write that succeeds.
    if (failingWrites > 0) {
        --failingWrites;
        TxError = ChnError::TxFailed;
        WriteFailureText = "Input/output error";
        return;
    }
    written.emplace_back(Buffer, Buffer + Count);
    WriteFailureText.clear();
    if (!replies.empty()) {
        const Scripted& r = replies.front();
        // With delayMs 10 and spacingMs 5, three bytes fall due 10, 15 and 20 ms from now.
        uint32_t at = platform::GetTickCount() + r.delayMs;
        for (uint8_t b : r.bytes) {
            rx.push_back({b, at});
            at += r.spacingMs;
        }
        replies.pop_front();
    }
}

// As the serial channel does, a look at the device takes every byte that is
// due into the channel (RxHeld); ReadChar hands them out.
bool ScriptedChannel::RxEmpty()
{
    RxError = 0;
    if (held.empty()) {
        const uint32_t now = platform::GetTickCount();
        // The signed difference stays right when the clock wraps: now FFFFFFFE against at 00000005
        // gives -7, not yet due.
        while (!rx.empty() && int32_t(now - rx.front().at) >= 0) {
            held.push_back(rx.front().byte);
            rx.pop_front();
        }
    }
    return held.empty();
}

uint32_t ScriptedChannel::RxHeld() { return uint32_t(held.size()); }

uint8_t ScriptedChannel::ReadChar()
{
    RxError = 0;
    CtlError = 0;
    // RxEmpty clears RxError, so the failure can only be set after it.
    if (RxEmpty()) {
        RxError = ChnError::RxFailed;
        return 0;
    }
    const uint8_t b = held.front();
    held.pop_front();
    return b;
}

void ScriptedChannel::PurgeRx()
{
    ++purges;
    held.clear();
    const uint32_t now = platform::GetTickCount();
    // Bytes due later survive the purge and still arrive at their time.
    while (!rx.empty() && int32_t(now - rx.front().at) >= 0)
        rx.pop_front();
    RxError = 0;
}
