// A COM port of Windows as the platform's serial device: CreateFileW on
// \\.\COMn, the line in a DCB.
//
// The handle is overlapped, and input is watched by one read of one byte
// that stays pending until a byte comes (the watch): its event is what an
// event loop waits on (ArmInput), and what the platform's waits wait for
// (WaitForInput). Every other read takes only the bytes that the driver
// holds already (ClearCommError's count), so it never waits; the byte of a
// finished watch comes first, in the read-ahead, where ReadByte and the queue
// counts find it. No read relies on COMMTIMEOUTS' "return at once" or "at
// the first byte" forms: Wine leaves such an overlapped read pending.
#include "platform/SerialDevice.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/Ticks.h"
#include "platform/win/SerialComm.h"
#include "platform/win/Waitables.h"
#include "platform/win/WinText.h"

namespace platform {
namespace {

// The speeds of the POSIX side: the channel's settings mean the same on both.
constexpr int32_t Speeds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 128000, 256000};

// "COM5" and "com5" open \\.\COM5 (the only way to reach COM10 and above);
// a name already in the device namespace (\\.\...) is taken as it is.
std::wstring DeviceName(const std::string& path)
{
    if (path.rfind("\\\\.\\", 0) == 0)
        return win::Wide(path);
    return L"\\\\.\\" + win::Wide(path);
}

// The errors with which Windows reports a device that has gone (a USB
// adapter pulled out) to a read, a write or a status call on its handle.
bool RemovedDeviceError(DWORD code)
{
    switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_OPERATION_ABORTED:
    case ERROR_BROKEN_PIPE:
    case ERROR_NOT_READY:
        return true;
    default:
        return false;
    }
}

std::string OpenFailureText(const std::string& path, DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return path + ": does not exist (" + win::SystemErrorText(code) + ")";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        // Windows opens a COM port for one program at a time and says no
        // more than this of one that is in use.
        return path + ": busy or refused: another program may have it open (" + win::SystemErrorText(code) + ")";
    default:
        return path + ": cannot be opened (" + win::SystemErrorText(code) + ")";
    }
}

}  // namespace

struct SerialDevice::PortEvents {
    HANDLE transfer = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // a read's or write's end
    HANDLE input = CreateEventW(nullptr, TRUE, FALSE, nullptr);     // the watch ended: a byte came, or the port failed
    OVERLAPPED watch{};                                             // the watch's read, its event `input`
    uint8_t byte = 0;                                               // what it reads
    bool pending = false;

    PortEvents() = default;
    PortEvents(const PortEvents&) = delete;
    PortEvents& operator=(const PortEvents&) = delete;
    ~PortEvents()
    {
        for (HANDLE h : {transfer, input})
            if (h)
                CloseHandle(h);
    }
};

void SerialDevice::PortEventsEnd::operator()(PortEvents* events) const { delete events; }

bool IsSupportedSerialSpeed(int32_t BaudRate) { return std::find(std::begin(Speeds), std::end(Speeds), BaudRate) != std::end(Speeds); }

// A port is there when the port drivers list it (SERIALCOMM) or its DOS
// device name stands; a pulled adapter's driver takes both away.
bool DeviceExists(const std::string& path)
{
    for (const win::RegisteredPort& port : win::RegisteredComPorts())
        if (win::SamePortName(port.name, path))
            return true;
    std::wstring name = win::Wide(path);
    if (name.rfind(L"\\\\.\\", 0) == 0)
        name = name.substr(4);
    wchar_t target[512];
    return QueryDosDeviceW(name.c_str(), target, DWORD(std::size(target))) != 0;
}

SerialDevice::~SerialDevice()
{
    if (Port)
        SerialDevice::Close();
}

Status SerialDevice::Open(const std::string& path)
{
    if (Port)
        SerialDevice::Close();
    // No sharing: a COM port has one holder, which Windows enforces itself.
    HANDLE h = CreateFileW(
        DeviceName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        const bool busy = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
        return Failure{OpenFailureText(path, code), missing ? ENOENT : busy ? EBUSY : EIO};
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &dcb)) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        return Failure{path + ": not a serial port (" + win::SystemErrorText(code ? code : ERROR_BAD_DEVICE) + ")"};
    }
    std::unique_ptr<PortEvents, PortEventsEnd> events(new PortEvents);
    if (!events->transfer || !events->input) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        return Failure{path + ": cannot be waited for (" + win::SystemErrorText(code) + ")"};
    }
    Events = std::move(events);
    Port = h;
    DevicePath = path;
    Applied = SerialLine{};
    OutputBound = UINT32_MAX;
    Gone = false;
    AheadPos = AheadEnd = 0;
    if (!SetTimeouts()) {
        const DWORD code = GetLastError();
        SerialDevice::Close();
        return Failure{path + ": time-outs refused (" + win::SystemErrorText(code) + ")"};
    }
    Fd = win::AddWaitable([this](uint32_t us) { return WaitForInput(us); }, [this] { return ArmInput(); });
    return {};
}

// A read waits for every byte it asks for (only the watch asks for one that
// has not come); a write that the port does not take within the bound of the
// largest block ends, and WriteBlockWithin judges what was taken.
bool SerialDevice::SetTimeouts()
{
    COMMTIMEOUTS t{};
    t.WriteTotalTimeoutConstant = DWORD(WriteWaitBoundMs(256));
    return SetCommTimeouts(HANDLE(Port), &t);
}

bool SerialDevice::Transfer(bool write, void* data, uint32_t count, uint32_t& done)
{
    done = 0;
    OVERLAPPED ov{};
    ov.hEvent = Events->transfer;
    const BOOL begun = write ? WriteFile(HANDLE(Port), data, count, nullptr, &ov)
                             : ReadFile(HANDLE(Port), data, count, nullptr, &ov);
    if (!begun && GetLastError() != ERROR_IO_PENDING)
        return false;
    DWORD n = 0;
    if (!GetOverlappedResult(HANDLE(Port), &ov, &n, TRUE))
        return false;
    done = n;
    return true;
}

// Starts the watch when none runs and nothing waits in the read-ahead. A
// watch that ends at once leaves its byte (or the port's failure) behind.
void SerialDevice::StartWatch()
{
    PortEvents& e = *Events;
    if (e.pending || Gone || AheadPos != AheadEnd)
        return;
    ResetEvent(e.input);
    e.watch = OVERLAPPED{};
    e.watch.hEvent = e.input;
    if (ReadFile(HANDLE(Port), &e.byte, 1, nullptr, &e.watch) || GetLastError() == ERROR_IO_PENDING)
        e.pending = true;
    else {
        if (RemovedDeviceError(GetLastError()))
            Gone = true;
        SetEvent(e.input);  // the reader finds out what failed
    }
}

// Takes a finished watch's byte into the empty read-ahead; with wait, waits
// for the watch to end (after it was cancelled). True when it has ended.
bool SerialDevice::TakeWatch(bool wait)
{
    PortEvents& e = *Events;
    if (!e.pending)
        return true;
    if (!wait && !HasOverlappedIoCompleted(&e.watch))
        return false;
    DWORD n = 0;
    const bool ok = GetOverlappedResult(HANDLE(Port), &e.watch, &n, wait);
    const DWORD code = ok ? 0 : GetLastError();
    e.pending = false;
    if (ok && n == 1) {
        AheadPos = 0;
        AheadEnd = 1;
        Ahead[0] = e.byte;
    } else if (!ok && code != ERROR_OPERATION_ABORTED && RemovedDeviceError(code))
        Gone = true;
    return true;
}

// Ends a running watch: cancelled, and its byte, if one came meanwhile, kept.
void SerialDevice::EndWatch()
{
    if (!Events || !Events->pending)
        return;
    CancelIoEx(HANDLE(Port), &Events->watch);
    TakeWatch(true);
}

void* SerialDevice::ArmInput()
{
    TakeWatch(false);
    StartWatch();
    if (Gone || AheadPos != AheadEnd)
        SetEvent(Events->input);
    return Events->input;
}

bool SerialDevice::WaitForInput(uint32_t us)
{
    if (!Port || Gone) {
        win::SleepMicros(us);
        return false;
    }
    TakeWatch(false);
    StartWatch();
    if (AheadPos != AheadEnd)
        return true;
    if (Gone) {
        win::SleepMicros(us);
        return false;
    }
    // Whole milliseconds, at least one: an event's wait takes no finer time.
    const uint32_t ms = std::max<uint32_t>(1, (us + 999) / 1000);
    WaitForSingleObject(Events->input, ms);
    TakeWatch(false);
    return AheadPos != AheadEnd;
}

Status SerialDevice::ApplyLine(const SerialLine& line)
{
    const std::string& path = DevicePath;
    if (!Port)
        return Failure{path + ": not open"};
    if (!IsSupportedSerialSpeed(line.BaudRate))
        return Failure{path + ": " + std::to_string(line.BaudRate) + " bit/s is not a supported speed"};
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(HANDLE(Port), &dcb))
        return Failure{path + ": line settings cannot be read (" + win::SystemErrorText(GetLastError()) + ")"};
    dcb.BaudRate = DWORD(line.BaudRate);
    dcb.ByteSize = line.DataBits;
    dcb.Parity = line.Parity == SerialParity::Odd ? ODDPARITY : line.Parity == SerialParity::Even ? EVENPARITY : NOPARITY;
    dcb.StopBits = line.StopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    // Raw bytes, no flow control of any kind, no parity checking (as termios
    // is set on POSIX); DTR and RTS up, as SetDtr then sets DTR.
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(HANDLE(Port), &dcb))
        return Failure{path + ": line settings refused (" + win::SystemErrorText(GetLastError()) + ")"};
    // The driver may have taken part of it: read back what matters.
    DCB back{};
    back.DCBlength = sizeof back;
    if (!GetCommState(HANDLE(Port), &back))
        return Failure{path + ": line settings cannot be read back (" + win::SystemErrorText(GetLastError()) + ")"};
    if (back.BaudRate != dcb.BaudRate)
        return Failure{path + ": line settings refused (runs at " + std::to_string(back.BaudRate) + " bit/s instead of "
            + std::to_string(line.BaudRate) + ")"};
    if (back.ByteSize != dcb.ByteSize || back.Parity != dcb.Parity || back.StopBits != dcb.StopBits || back.fOutX
        || back.fInX || back.fOutxCtsFlow)
        return Failure{path + ": line settings refused (character format or flow control not taken)"};
    Applied = line;
    return {};
}

bool SerialDevice::PurgeInput()
{
    EndWatch();  // its byte, if one came, is purged too
    AheadPos = AheadEnd = 0;
    return Port && PurgeComm(HANDLE(Port), PURGE_RXCLEAR | PURGE_RXABORT);
}

bool SerialDevice::PurgeOutput()
{
    const bool ok = Port && PurgeComm(HANDLE(Port), PURGE_TXCLEAR | PURGE_TXABORT);
    if (ok)
        OutputBound = 0;
    return ok;
}

bool SerialDevice::SetDtr(bool on) { return Port && EscapeCommFunction(HANDLE(Port), on ? SETDTR : CLRDTR); }

bool SerialDevice::ReadQueues(SerialQueues& queues)
{
    queues = SerialQueues{};
    COMSTAT stat{};
    DWORD errors = 0;
    if (Port)
        TakeWatch(false);
    if (!Port || !ClearCommError(HANDLE(Port), &errors, &stat)) {
        if (Port && RemovedDeviceError(GetLastError()))
            Gone = true;
        return false;
    }
    queues.InQueue = uint32_t(AheadEnd - AheadPos) + uint32_t(stat.cbInQue);
    queues.OutQueue = uint32_t(stat.cbOutQue);
    OutputBound = queues.OutQueue;
    return true;
}

bool SerialDevice::ReadInputQueue(uint32_t& count)
{
    count = 0;
    if (!Port || (AheadPos == AheadEnd && !ReadAhead()))
        return false;
    count = uint32_t(AheadEnd - AheadPos);
    return true;
}

bool SerialDevice::ReadOutputQueue(uint32_t& count)
{
    count = 0;
    COMSTAT stat{};
    DWORD errors = 0;
    if (!Port || !ClearCommError(HANDLE(Port), &errors, &stat)) {
        if (Port && RemovedDeviceError(GetLastError()))
            Gone = true;
        return false;
    }
    count = uint32_t(stat.cbOutQue);
    OutputBound = count;
    return true;
}

uint32_t SerialDevice::OutputQueueBound() const
{
    return !Port || OutputBound > UINT32_MAX ? UINT32_MAX : uint32_t(OutputBound);
}

// WriteFile returns when the port has taken the block or its write time-out
// passed; what it took counts as progress, and the wait goes on while the
// port takes more within the bound. errno tells the channel which it was:
// EAGAIN for a port that stopped taking bytes, EIO for a failed write.
bool SerialDevice::WriteBlockWithin(const uint8_t* data, size_t count, size_t& taken, int maxWaitMs)
{
    taken = 0;
    if (!Port || Gone) {
        errno = EIO;
        return false;
    }
    uint32_t lastProgress = GetTickCount();
    while (taken < count) {
        uint32_t n = 0;
        const uint32_t chunk = uint32_t(std::min<size_t>(count - taken, 4096));
        if (!Transfer(true, const_cast<uint8_t*>(data + taken), chunk, n)) {
            if (RemovedDeviceError(GetLastError()))
                Gone = true;
            errno = EIO;
            return false;
        }
        if (n > 0) {
            taken += n;
            OutputBound += n;
            lastProgress = GetTickCount();
            continue;
        }
        if (maxWaitMs < 0) {
            uint32_t queued = 0;
            ReadOutputQueue(queued);
            maxWaitMs = WriteWaitBoundMs(count - taken + queued);
        }
        if (GetTickCount() - lastProgress >= uint32_t(maxWaitMs)) {
            errno = EAGAIN;
            return false;
        }
    }
    return true;
}

// Called with the read-ahead empty. One call takes every byte that waits
// (an answer arrives in a burst): a finished watch's byte, then what the
// driver holds. A watch still pending means that nothing has come.
bool SerialDevice::ReadAhead()
{
    AheadPos = AheadEnd = 0;
    if (Gone)
        return false;
    if (!TakeWatch(false))
        return true;
    COMSTAT stat{};
    DWORD errors = 0;
    if (!ClearCommError(HANDLE(Port), &errors, &stat)) {
        if (RemovedDeviceError(GetLastError()))
            Gone = true;
        return AheadEnd > 0;
    }
    const uint32_t count = uint32_t(std::min<size_t>(stat.cbInQue, sizeof Ahead - AheadEnd));
    uint32_t n = 0;
    if (count > 0 && !Transfer(false, Ahead + AheadEnd, count, n)) {
        if (RemovedDeviceError(GetLastError()))
            Gone = true;
        return AheadEnd > 0;
    }
    AheadEnd += n;
    return true;
}

bool SerialDevice::ReadByte(uint8_t& b)
{
    if (!Port || (AheadPos == AheadEnd && (!ReadAhead() || AheadPos == AheadEnd)))
        return false;
    b = Ahead[AheadPos++];
    return true;
}

bool SerialDevice::HungUp() const
{
    if (!Port)
        return false;
    if (Gone)
        return true;
    // A removed device fails the status call.
    COMSTAT stat{};
    DWORD errors = 0;
    return !ClearCommError(HANDLE(Port), &errors, &stat) && RemovedDeviceError(GetLastError());
}

bool SerialDevice::Close()
{
    if (!Port)
        return false;
    win::RemoveWaitable(Fd);
    EndWatch();
    const bool ok = CloseHandle(HANDLE(Port));
    Events.reset();
    Port = nullptr;
    Fd = -1;
    Gone = false;
    AheadPos = AheadEnd = 0;
    Applied = SerialLine{};
    return ok;
}

}  // namespace platform
