#include "channels/ChnComW.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Events.h"
#include "platform/PortMap.h"
#include "platform/Shutdown.h"
#include "platform/Ticks.h"

namespace {

// The unit's table of channels that the shutdown step closes. A serial
// channel enters it when its device opens and leaves it when the device
// closes or the channel is destroyed, so that a clean program end drops DTR
// and releases every port the program still holds.
std::array<tChnVirt*, 8> SerialChannels{};

void EnterChannel(tChnVirt* Channel)
{
    if (IsEnteredForShutdown(Channel))
        return;
    auto free = std::find(SerialChannels.begin(), SerialChannels.end(), nullptr);
    if (free != SerialChannels.end())
        *free = Channel;
    // With all eight places taken the channel is not entered; the operating
    // system still releases its port when the process ends.
}

void RemoveChannel(const tChnVirt* Channel)
{
    for (auto& entry : SerialChannels)
        if (entry == Channel)
            entry = nullptr;
}

std::string ComName(int Number) { return "COM" + std::to_string(Number); }

// The longest gap that Write keeps before sending. RS1 is a turnaround pause
// for a board or a line driver that changes direction after answering: a few
// character times (about 1 ms each at 9600 bit/s), far below the 0.4 s a
// board is given to begin its answer. A second covers any line; a larger RS1
// (a slip of the keyboard, or a text from elsewhere) would freeze the window
// thread for as long, so it is held to this.
constexpr uint32_t GapMaxMs = 1000;

}  // namespace

bool IsEnteredForShutdown(const tChnVirt* Channel)
{
    return Channel && std::find(SerialChannels.begin(), SerialChannels.end(), Channel) != SerialChannels.end();
}

TChnCom::TChnCom()
    : TChnCom(std::make_unique<platform::SerialDevice>())
{
}

TChnCom::TChnCom(std::unique_ptr<platform::SerialDevice> Device)
    : PortHandle(std::move(Device))
{
    if (!PortHandle)
        PortHandle = std::make_unique<platform::SerialDevice>();
    Name = "COM";
}

TChnCom::~TChnCom()
{
    if (State != ChnState::Closed)
        TChnCom::Close();
    RemoveChannel(this);
}

void TChnCom::MarkPending()
{
    if (TxError != 0)
        TxError |= ChnError::TxFailed;
    if (RxError != 0)
        RxError |= ChnError::RxFailed;
}

void TChnCom::ReadStatus()
{
    // The counts alone are used; when they cannot be read (device closed or
    // gone) both queues count as empty, which keeps every wait for an answer
    // bounded. Line errors that the device may report are not examined.
    if (!PortHandle->ReadQueues(PortStatus))
        StatusLost();
    MarkPending();
}

void TChnCom::ReadInputStatus()
{
    // The input side alone, for every byte of every answer: no system call
    // while bytes read ahead wait, else one read that takes what waits.
    if (!PortHandle->ReadInputQueue(PortStatus.InQueue))
        StatusLost();
    MarkPending();
}

void TChnCom::ReadOutputStatus(uint16_t Count)
{
    // The output queue holds only what this channel wrote; while what it can
    // hold at most leaves room for the block, the device need not be asked.
    const uint32_t bound = PortHandle->OutputQueueBound();
    if (uint64_t(bound) + Count <= LRB)
        PortStatus.OutQueue = bound;
    else if (!PortHandle->ReadOutputQueue(PortStatus.OutQueue))
        StatusLost();
    MarkPending();
}

void TChnCom::StatusLost()
{
    PortStatus = platform::SerialQueues{};
    // A port that has gone away (adapter pulled) polls readable for ever
    // without a byte to read: a waiter must fall back to waiting by time.
    ReadyFd = -1;
}

void TChnCom::Open()
{
    CtlError = RxError = TxError = 0;
    if (TargetState != ChnState::Closed)
        return;  // already open: success, no device call
    OpenNoteText.clear();

    // Settings the port cannot run with are refused before the device is touched.
    std::string unsupported;
    if (ComNumber < 1 || ComNumber > 8)
        unsupported = ComName(ComNumber) + ": no such port (COM1 to COM8)";
    else if (!platform::IsSupportedSerialSpeed(BaudRate))
        unsupported = ComName(ComNumber) + ": " + std::to_string(BaudRate) + " bit/s is not a supported speed";
    else if (DataBits != 7 && DataBits != 8)
        unsupported = ComName(ComNumber) + ": " + std::to_string(DataBits) + " data bits are not supported";
    else if (Parity > 2)
        unsupported = ComName(ComNumber) + ": parity code " + std::to_string(Parity) + " is not supported";
    else if (StopBits != 1 && StopBits != 2)
        unsupported = ComName(ComNumber) + ": " + std::to_string(StopBits) + " stop bits are not supported";
    if (!unsupported.empty()) {
        OpenFailureText = unsupported;
        CtlError = ChnError::OpenFailed;
        return;
    }

    LineSettings.BaudRate = BaudRate;
    LineSettings.DataBits = DataBits;
    LineSettings.Parity = static_cast<platform::SerialParity>(Parity);
    LineSettings.StopBits = StopBits;

    // The machine's console only when the settings name it for this port.
    if (const platform::Status allowed = platform::MayOpenPort(ComNumber); !allowed) {
        OpenFailureText = allowed.Reason();
        CtlError = ChnError::OpenFailed;
        return;
    }

    // Two attempts, the second at once.
    const std::string path = DeviceText();
    platform::Status opened = PortHandle->Open(path);
    if (!opened)
        opened = PortHandle->Open(path);
    if (!opened) {
        OpenFailureText = opened.Reason();
        CtlError = ChnError::OpenFailed;
        return;
    }

    // The tty layer's queues are the kernel's own (QueueSize cannot be set)
    // and no device event is ever waited for, so neither is configured here.
    CtlError = 0;
    PortHandle->PurgeOutput();
    PortHandle->PurgeInput();
    // The line settings too get a second attempt at once: a device may fail
    // one request (EIO) and take the next, and without the settings the
    // port would stay closed until someone chose it again.
    platform::Status applied = PortHandle->ApplyLine(LineSettings);
    if (!applied)
        applied = PortHandle->ApplyLine(LineSettings);
    if (!applied) {
        // Release the device at once, so that a later Open can succeed.
        OpenFailureText = applied.Reason();
        PortHandle->Close();
        CtlError = ChnError::OpenFailed;
        return;
    }
    // A pseudo-terminal has no DTR line; that is no reason to fail.
    PortHandle->SetDtr(true);

    OpenFailureText.clear();
    OpenNoteText = ComName(ComNumber) + (PortHandle->LowLatency() ? ": low latency on" : ": low latency not offered");
    ReadyFd = PortHandle->Handle();
    State = TargetState = ChnState::Opened;
    EnterChannel(this);
}

std::string TChnCom::DeviceText() const { return platform::PortDevicePath(ComNumber); }

void TChnCom::Close()
{
    CtlError = ChnError::NotOpen;
    if (State == ChnState::Closed)
        return;
    PortHandle->SetDtr(false);
    PortHandle->Close();
    ReadyFd = -1;
    RemoveChannel(this);
    State = TargetState = ChnState::Closed;
    CtlError = 0;
}

void TChnCom::Write(const uint8_t* Buffer, uint16_t Count)
{
    ReadOutputStatus(Count);
    if (TxError == 0) {
        // Room left by LRB next to what still waits in the output queue.
        const uint32_t room = PortStatus.OutQueue >= LRB ? 0 : LRB - PortStatus.OutQueue;
        if (Count > room) {
            TxError = ChnError::TxFailed;
            WriteFailureText = std::to_string(PortStatus.OutQueue) + " bytes still wait for output, LRB allows "
                + std::to_string(LRB);
        } else {
            // Gap after the last received byte, measured modulo 2^32 so that
            // it holds across the wrap. Window events are handled while it
            // runs, and it never lasts longer than a line can need.
            const uint32_t gap = std::min(RS1 > 0 ? uint32_t(RS1) : 0u, GapMaxMs);
            for (uint32_t since = platform::GetTickCount() - LastRxTick; since < gap;
                 since = platform::GetTickCount() - LastRxTick)
                platform::WaitForInputOrEvents(-1, gap - since);
            size_t taken = 0;
            const bool ok = PortHandle->WriteBlock(Buffer, Count, taken);
            const int err = errno;
            TxError = ok && taken == Count ? 0 : ChnError::TxFailed;
            if (TxError == 0)
                WriteFailureText.clear();
            else if (err == EAGAIN || err == EWOULDBLOCK)
                WriteFailureText = "the device took " + std::to_string(taken) + " of " + std::to_string(Count)
                    + " bytes and no more in time";
            else
                WriteFailureText = std::strerror(err);
        }
    }
    CtlError = TxError;
}

bool TChnCom::TxBusy()
{
    ReadStatus();
    CtlError = TxError;
    return PortStatus.OutQueue != 0;
}

void TChnCom::PurgeTx()
{
    CtlError = PortHandle->PurgeOutput() ? 0 : ChnError::NotReady;
    TxError = CtlError;
}

bool TChnCom::RxEmpty()
{
    ReadInputStatus();
    CtlError = RxError;
    return PortStatus.InQueue == 0;
}

uint32_t TChnCom::RxHeld() { return uint32_t(PortHandle->ReadAheadCount()); }

uint8_t TChnCom::ReadChar()
{
    uint8_t b = 0;
    const bool ok = PortHandle->ReadByte(b);
    LastRxTick = platform::GetTickCount();
    if (!ok)
        RxError = ChnError::RxFailed;
    else
        MarkPending();
    CtlError = GetRxError();
    return b;
}

void TChnCom::ReadBlock(uint16_t& Count)
{
    Count = 0;
    if (State != ChnState::Connected) {
        CtlError = ChnError::NotReady;
        return;
    }
    if (RxBufferPtr == nullptr) {
        CtlError = ChnError::RxFailed;
        return;
    }
    bool failed = false;
    while (!RxEmpty() && Count < RxBufferSize) {
        const uint8_t b = ReadChar();
        RxBufferPtr[Count] = b;
        if (CtlError != 0)
            failed = true;
        ++Count;
    }
    CtlError = failed ? ChnError::RxFailed : 0;
}

void TChnCom::PurgeRx()
{
    PortHandle->PurgeInput();  // a refused purge is not reported
    MarkPending();
    CtlError = RxError;
}

bool TChnCom::DeviceLost() { return State != ChnState::Closed && PortHandle->HungUp(); }

TAddChnCom::TAddChnCom() { KindName = "COM"; }

tChnVirt* TAddChnCom::NewChannel() { return new TChnCom; }

void RegisterSerialKind() { RegisterKind(std::make_unique<TAddChnCom>()); }

void ChnComW_Init()
{
    platform::AddShutdownStep([] {
        for (auto& entry : SerialChannels) {
            if (entry != nullptr) {
                tChnVirt* channel = entry;
                entry = nullptr;
                channel->Close();
            }
        }
    });
}
