// One serial port device (Linux: a tty: 16550 UART, USB adapter, or a
// pseudo-terminal in tests; Windows: a COM port), opened exclusively and
// driven without blocking. SerialDevice.cpp is the only place of the program
// that talks termios and ioctl, win/SerialDeviceWin.cpp the only one that
// talks DCB and COMMTIMEOUTS.
//
// Every call returns at once or after a bounded wait: on Linux the descriptor
// is non-blocking (VMIN=1/VTIME=0, so an empty device reads EAGAIN and one
// that has hung up reads end-of-file); on Windows every read is given a
// time-out (none: at once). The methods are virtual so that a test can
// stand in a scripted device for the real one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Result.h"

#if !defined(_WIN32)
struct termios;
struct serial_struct;
#endif

namespace platform {

enum class SerialParity : uint8_t { None = 0, Odd = 1, Even = 2 };

// Line settings handed to the device: speed, character format; flow control
// is always off.
struct SerialLine {
    int32_t BaudRate = 0;
    uint8_t DataBits = 0;  // 7 or 8
    SerialParity Parity = SerialParity::None;
    uint8_t StopBits = 0;  // 1 or 2
};

// Bytes waiting in the device's input queue and output queue.
struct SerialQueues {
    uint32_t InQueue = 0;
    uint32_t OutQueue = 0;
};

// The speeds a port can be opened with: 300 to 38400 through the standard
// speed codes, 56000, 128000 and 256000 through Linux's arbitrary speeds.
bool IsSupportedSerialSpeed(int32_t BaudRate);

#if !defined(_WIN32)
// Fills t with the raw 8-bit line of `line` (no echo, no line editing, no
// character translation, no flow control of any kind, no parity checking,
// receiver on, modem lines ignored, a read ready with one byte). The speed is set
// for the standard speeds only; the arbitrary ones are applied afterwards.
void FillLineTermios(struct termios& t, const SerialLine& line);
#endif

// Whether a device node (or a link that leads to one) is there at `path`.
bool DeviceExists(const std::string& path);

#if !defined(_WIN32)
// The output speed the device reports, in bit/s (also for arbitrary speeds).
bool ReadLineSpeed(int fd, uint32_t& baud);
#endif

class SerialDevice {
public:
    SerialDevice() = default;
    virtual ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the device at `path` for reading and writing, exclusively: an
    // advisory lock (the one other serial programs check) is taken before
    // anything is changed on the line, so a refused second opener leaves the
    // first undisturbed. A failure names the device and the reason ("does
    // not exist", "permission denied ...", "busy ...", ...).
    virtual Status Open(const std::string& path);
    virtual bool IsOpen() const { return Fd >= 0; }
    // The open descriptor (readable when a received byte waits), or -1. On
    // Windows the number that the platform's waits take for this port
    // (win/Waitables.h), not a system handle.
    virtual int Handle() const { return Fd; }
    // Applies the line settings; fails, naming the device and the reason,
    // when the device refuses them or does not take them as asked.
    virtual Status ApplyLine(const SerialLine& line);
    virtual bool PurgeInput();
    virtual bool PurgeOutput();
    // Raises or drops DTR. A pseudo-terminal has no modem lines: false.
    virtual bool SetDtr(bool on);
    // The counts of both queues; false (and both counts 0) when the status
    // cannot be read, e.g. the device is closed or has gone away.
    virtual bool ReadQueues(SerialQueues& queues);
    // The received bytes ready to be handed out: those read ahead, or when
    // there are none, what one read takes from the device (never waiting; at
    // most the read-ahead's size, so a count above 0 says only that bytes
    // wait). Taking them costs no more than asking for their count would.
    // False (and 0) when the device cannot be read, e.g. it has gone away.
    virtual bool ReadInputQueue(uint32_t& count);
    // The count of the output queue alone; false (and 0) when it cannot be read.
    virtual bool ReadOutputQueue(uint32_t& count);
    // The most bytes the output queue can hold now without asking the
    // device: the count it last reported (ReadQueues, ReadOutputQueue, or 0
    // after a purge of the output) plus every byte written since. The queue
    // only ever holds what this program wrote to the port it holds alone.
    // UINT32_MAX when nothing is known (closed, or never counted since the open).
    virtual uint32_t OutputQueueBound() const;
    // Writes the block and returns when the device has taken all of it, or
    // when it has taken nothing more for longer than the line needs to send
    // the block and what was queued before it (so a dead device cannot hang
    // the caller). `taken` receives the bytes taken; true only when all were
    // taken. The queue is counted only when the device stops taking bytes.
    virtual bool WriteBlock(const uint8_t* data, size_t count, size_t& taken);
    // The bytes read from the device and not yet handed out (no system call).
    virtual size_t ReadAheadCount() const { return AheadEnd - AheadPos; }
    // Hands out one received byte; false when none could be read (none
    // waiting, device gone, read error). Never waits. Bytes are read from the
    // device in blocks and handed out one by one; ReadQueues counts them as input.
    virtual bool ReadByte(uint8_t& b);
    // Releases the lock and closes the device; false when nothing was open.
    virtual bool Close();
    // True when the open device has hung up or gone away (an adapter pulled
    // out, the far side of a pseudo-terminal closed): it will never deliver
    // another byte. One system call; false when nothing is open.
    virtual bool HungUp() const;

    // WriteBlock with an explicit bound in milliseconds on the wait for the
    // device to take more bytes (negative: WriteBlock's own bound).
    bool WriteBlockWithin(const uint8_t* data, size_t count, size_t& taken, int maxWaitMs);
    // The bound that WriteBlock uses for `count` bytes at the applied speed.
    int WriteWaitBoundMs(size_t count) const;

    const std::string& Path() const { return DevicePath; }

    // Whether Open got low latency from the driver: a USB adapter then hands
    // received bytes over within about 1 ms instead of holding them up to its
    // latency timer (16 ms on the common FTDI chips). A pseudo-terminal, or a
    // driver that refuses the request, leaves the port as it was.
    bool LowLatency() const { return LowLatencyOn; }

#if !defined(_WIN32)
protected:
    // The driver's serial information: TIOCGSERIAL into info, or TIOCSSERIAL
    // from it; false when the driver refuses. A test stands in a driver here.
    virtual bool SerialInfo(int fd, unsigned long request, serial_struct& info);
#endif

private:
    // Reads what the device holds into the empty read-ahead; false on a
    // failed read, true (with nothing read) when nothing waits.
    bool ReadAhead();
    // Asks the driver for low latency, keeping what it had; gives it back.
    void AskLowLatency();
    void RestoreLatency();

    int Fd = -1;
    std::string DevicePath;
    // Read from the device, not yet handed out. The longest answer frame and
    // a little noise fit, so an answer that has arrived whole is one read.
    uint8_t Ahead[256];
    size_t AheadPos = 0;
    size_t AheadEnd = 0;
    SerialLine Applied;                 // the last line settings taken by the device
    uint64_t OutputBound = UINT32_MAX;  // see OutputQueueBound
    bool LowLatencyOn = false;          // the driver has it now
    bool LowLatencyWasOff = false;      // Open switched it on; Close switches it off again
#if defined(_WIN32)
    // The port's HANDLE; a read or status call that failed as a removed
    // device fails. The handle is overlapped: input is watched by a read of
    // one byte that stays pending until one comes (win/SerialDeviceWin.cpp).
    void* Port = nullptr;
    bool Gone = false;
    struct PortEvents;
    struct PortEventsEnd {
        void operator()(PortEvents* events) const;
    };
    std::unique_ptr<PortEvents, PortEventsEnd> Events;
    bool SetTimeouts();
    bool Transfer(bool write, void* data, uint32_t count, uint32_t& done);
    void StartWatch();
    bool TakeWatch(bool wait);
    void EndWatch();
    void* ArmInput();
    bool WaitForInput(uint32_t us);
#endif
};

#if !defined(_WIN32)
namespace serial_detail {
// Arbitrary speeds through termios2 (BOTHER); kept apart from <termios.h>.
bool SetArbitrarySpeed(int fd, uint32_t baud);
bool GetSpeed(int fd, uint32_t& baud);
}  // namespace serial_detail
#endif

}  // namespace platform
