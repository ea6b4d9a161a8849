// The serial port channel "COM", its factory and the unit's shutdown step.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "channels/ChnVirtW.h"
#include "platform/SerialDevice.h"

// Standard port I/O address of COM1 to COM8 (entry N-1 for COM N).
inline constexpr std::array<uint16_t, 8> PortAddressTable{
    0x03F8, 0x02F8, 0x03E8, 0x03E0, 0x02F0, 0x02E8, 0x02E0, 0x0260};

class TChnCom : public tChnVirt {
public:
    TChnCom();
    // The channel on a device of the caller's choosing (a scripted one in tests).
    explicit TChnCom(std::unique_ptr<platform::SerialDevice> Device);
    ~TChnCom() override;  // closes an open device first

    // What each operation adds to the base's contract (ChnVirtW.h). An error
    // word left non-zero is marked pending: the next status read of that side
    // adds TxFailed or RxFailed to it until it is read and cleared.

    // Parses the parameter text (ChnComParam.cpp); CtlError Refused for a text
    // it does not understand, the settings taken up to the fault staying.
    void SetParam(const std::string& Text) override;
    // Text := the settings in parameter-text form; CtlError 0.
    void GetParam(const std::string& Request, std::string& Text) override;
    // Opens and sets up the device; CtlError 0 (also when already open), or
    // OpenFailed with OpenFailure() saying why. Clears all three words first.
    void Open() override;
    // Drops DTR and releases the device; CtlError 0, or NotOpen when closed.
    void Close() override;
    // Hands the block to the device; TxError and CtlError 0, or TxFailed when
    // it does not fit LRB next to what still waits in the output queue, or
    // the device did not take it all.
    void Write(const uint8_t* Buffer, uint16_t Count) override;
    // True while the device's output queue holds bytes; CtlError := TxError.
    bool TxBusy() override;
    // Drops unsent bytes; CtlError and TxError 0, or NotReady.
    void PurgeTx() override;
    // True when the device holds no received byte; CtlError := RxError. What
    // waits is read ahead, so that ReadChar hands it out without asking the
    // device again.
    bool RxEmpty() override;
    // The bytes that RxEmpty read ahead and ReadChar has not handed out yet.
    uint32_t RxHeld() override;
    // Count := bytes moved into the receive buffer while any wait; CtlError 0,
    // NotReady when not connected, RxFailed when a read failed or no buffer.
    void ReadBlock(uint16_t& Count) override;
    // The next received byte; RxFailed (and 0) when the device gave none.
    // CtlError := RxError, which is then cleared.
    uint8_t ReadChar() override;
    // Drops received bytes; CtlError := RxError.
    void PurgeRx() override;
    // True when the open device has hung up or vanished.
    bool DeviceLost() override;

    // The device text Open opens: COM ComNumber's device in the port map.
    virtual std::string DeviceText() const;

    static constexpr const char* KeywordList = "NAM|COM|ADD|IRQ|BD |BIT|PAR|STO|LRB|RS1|RS2|REC|DON|";
    static constexpr uint32_t QueueSize = 50000;

    uint8_t ComNumber = 1;          // 1 to 8; opens DeviceText(), its device in the port map
    uint16_t PortAddress = 0x03F0;  // shown by GetParam only; not in PortAddressTable at first
    uint8_t Irq = 4;                // stored only
    int32_t BaudRate = 9600;
    uint8_t Parity = 1;  // 0 none, 1 odd, 2 even
    uint8_t StopBits = 1;
    uint8_t DataBits = 8;
    int32_t RS1 = 0;  // ms from the last ReadChar to the start of a write (held to 1000 by Write)
    int32_t RS2 = 0;  // stored and reported only
    bool RecOff = false;
    std::unique_ptr<platform::SerialDevice> PortHandle;  // the device, open while State != 0
    platform::SerialLine LineSettings;                   // filled by Open
    platform::SerialQueues PortStatus;                   // counts of the last status read (after a
                                                         // write: the most the output queue holds)
    uint32_t LastRxTick = 1;                             // tick of the last ReadChar

private:
    // Reads the queue counts into PortStatus (both 0 when they cannot be
    // read) and marks pending errors of both sides.
    void ReadStatus();
    // The same for the input queue's count alone.
    void ReadInputStatus();
    // The same for the output queue's count as a write of Count bytes needs
    // it: the count the queue can hold at most, when that leaves room.
    void ReadOutputStatus(uint16_t Count);
    void StatusLost();
    void MarkPending();
};

// Factory of the serial kind.
class TAddChnCom : public TAddChnVirt {
public:
    TAddChnCom();
    tChnVirt* NewChannel() override;
};

// Appends a "COM" factory to ChannelKinds, creating the registry first.
void RegisterSerialKind();

// Unit start: registers the step that, at program end, closes the serial
// channels that are open (each open channel is entered in the unit's table of
// eight channels, and removed again when it closes or is destroyed).
void ChnComW_Init();

// Whether the channel is entered in that table (for checks; never dereferenced).
bool IsEnteredForShutdown(const tChnVirt* Channel);
