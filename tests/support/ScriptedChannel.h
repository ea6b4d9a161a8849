// A channel for exchange tests: records every written block and plays back
// answer bytes, either queued at once or as the reply to the next write.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "channels/ChnVirtW.h"

using Bytes = std::vector<uint8_t>;

Bytes HexBytes(const std::string& hex);   // "01 30 49 0D 86" -> bytes
std::string HexText(const Bytes& bytes);  // bytes -> "01 30 49 0D 86"
// A board's answer frame: 03, the address, the text, CR and the sum of
// address, text and CR.
Bytes AnswerFrame(const std::string& text, char address = '0');

class ScriptedChannel : public tChnVirt {
public:
    ScriptedChannel();

    // Bytes available to read after delayMs of the platform clock (at once by default).
    void Feed(const Bytes& bytes, uint32_t delayMs = 0);
    // Bytes that become available when the next block is written, after delayMs
    // of the platform clock, each further byte spacingMs after the one before.
    // Replies are used up in order, one per write.
    void Reply(const Bytes& bytes, uint32_t delayMs = 0, uint32_t spacingMs = 0);

    void Write(const uint8_t* Buffer, uint16_t Count) override;
    bool RxEmpty() override;
    uint32_t RxHeld() override;
    uint8_t ReadChar() override;
    void PurgeRx() override;
    bool DeviceLost() override { return hungUp; }

    // A descriptor number for ReadyHandle (none by default); it stands for
    // the device and is never polled: a test's event pump answers for it.
    void SetReadyHandle(int fd) { ReadyFd = fd; }
    // When the device's next byte can be read, if one is scripted (bytes the
    // channel holds are not the device's).
    bool NextByteAt(uint32_t& at) const;

    std::vector<Bytes> written;
    int purges = 0;
    int failingWrites = 0;  // writes that the device refuses (EIO) before it takes one
    bool hungUp = false;  // the device has gone: nothing more comes

private:
    struct Pending {
        uint8_t byte;
        uint32_t at;  // clock reading from which the byte can be read
    };
    struct Scripted {
        Bytes bytes;
        uint32_t delayMs;
        uint32_t spacingMs;
    };
    std::deque<Pending> rx;    // the device's
    std::deque<uint8_t> held;  // taken from the device, not yet read
    std::deque<Scripted> replies;
};
