// The abstract byte channel, which is also the built-in virtual channel
// "VIRT", and the registry of channel kinds.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "support/Collect.h"

// Error words: 0 is success, 0xFFFF refused, single bits name a failure.
namespace ChnError {
constexpr uint16_t Refused = 0xFFFF;     // wrong state, bad parameter text, nothing to send or receive
constexpr uint16_t OpenFailed = 0x0100;  // setting not supported, device cannot be opened or set up
constexpr uint16_t TxFailed = 0x0200;    // block does not fit LRB or was not taken; transmit mark
constexpr uint16_t NotReady = 0x0400;    // purge refused; block read on a channel not connected
constexpr uint16_t NotOpen = 0x1000;     // serial close of a channel that is not open
constexpr uint16_t RxFailed = 0x2000;    // device read failed; receive mark
}  // namespace ChnError

// Channel states.
namespace ChnState {
constexpr uint16_t Closed = 0;
constexpr uint16_t Opened = 1;
constexpr uint16_t Connected = 2;
}  // namespace ChnState

// A byte channel: states closed -> open -> connected, and three error words.
// Every operation reports its outcome in one error word (0 success, Refused,
// or a ChnError bit); reading a word with its Get...Error clears it. The
// contracts below are those of this base, the virtual channel "VIRT", which
// carries nothing; a kind may add failures of its device (TChnCom: ChnComW.h).
// Operations that name no word leave the words alone.
class tChnVirt : public TObject {
public:
    tChnVirt();
    // Closes the channel first if its target state is not closed.
    ~tChnVirt() override;

    // Takes a parameter text; CtlError 0 (the serial kind: Refused for a bad text).
    virtual void SetParam(const std::string& Text);
    // Text := a description of the channel, at most ParamMax characters; CtlError 0.
    virtual void GetParam(const std::string& Request, std::string& Text);
    // Closed -> open; CtlError 0, or Refused when not closed.
    virtual void Open();
    // Open or connected -> closed; CtlError 0, or Refused when already closed.
    virtual void Close();
    // Open -> connected; CtlError 0, or Refused when not open.
    virtual void Connect();
    // Connected -> open; CtlError 0, or Refused when not connected.
    virtual void Disconnect();
    // The commanded state; CtlError 0.
    virtual uint16_t GetTargetState();
    // The reached state; CtlError 0.
    virtual uint16_t GetState();
    // Stores the flag; CtlError 0.
    virtual void SetAuxFlag(bool Flag);
    // Queues Count bytes for sending; TxError 0, or Refused when not connected.
    virtual void Write(const uint8_t* Buffer, uint16_t Count);
    // True while bytes wait to be sent (here: while not connected); TxError 0.
    virtual bool TxBusy();
    // Drops bytes not yet sent; TxError 0, or Refused when not connected.
    virtual void PurgeTx();
    // Where ReadBlock puts what it reads; RxError 0.
    virtual void SetRxBuffer(uint8_t* Buffer, uint16_t Size);
    // True when no received byte waits; RxError 0.
    virtual bool RxEmpty();
    // Received bytes the channel holds already, taken from its device and
    // not yet read: ReadChar hands them out without a device call. Asks the
    // device nothing and sets no error word; here none.
    virtual uint32_t RxHeld();
    // Count := bytes moved into the receive buffer; here none, RxError Refused.
    virtual void ReadBlock(uint16_t& Count);
    // The next received byte; here none: 0 and RxError Refused.
    virtual uint8_t ReadChar();
    // Drops received bytes; RxError 0, or Refused when not connected.
    virtual void PurgeRx();
    // Two status bytes of the device, here both 0; RxError 0.
    virtual void GetStatusBytes(uint8_t& A, uint8_t& B);
    // Each returns its error word and clears it.
    virtual uint16_t GetCtlError();
    virtual uint16_t GetRxError();
    virtual uint16_t GetTxError();
    // Lets the channel catch up with its device; called by the queries above.
    virtual void Poll();
    // True when the channel is open but its device has gone for good (hung
    // up, unplugged); here never. Sets no error word.
    virtual bool DeviceLost();

    // Why the last Open failed, as one plain line naming the device and the
    // reason; empty after a successful Open and for kinds that cannot fail so.
    const std::string& OpenFailure() const { return OpenFailureText; }
    // What the last successful Open found worth one line of the log (the
    // serial kind: whether the driver gave low latency); empty otherwise.
    const std::string& OpenNote() const { return OpenNoteText; }
    // Why the last Write failed, as a plain reason; empty after one that went out.
    const std::string& WriteFailure() const { return WriteFailureText; }

    // A descriptor that becomes readable when a received byte waits, so that
    // a waiting reader can sleep until then; -1 when the kind has none (the
    // reader then waits by time alone).
    int ReadyHandle() const { return ReadyFd; }

    tChnVirt(const tChnVirt&) = delete;
    tChnVirt& operator=(const tChnVirt&) = delete;

    static constexpr size_t NameMax = 10;
    static constexpr size_t ParamMax = 120;

    std::string Name;          // kind name, at most 10 characters
    uint16_t State = 0;        // reached state
    uint16_t TargetState = 0;  // commanded state
    uint16_t CtlError = 0;
    uint16_t RxError = 0;
    uint16_t TxError = 0;
    bool AuxFlag = false;
    uint16_t LRB = 0;  // most bytes that may wait for output
    bool LrbSet = false;
    uint8_t* RxBufferPtr = nullptr;
    uint16_t RxBufferSize = 0;

protected:
    int ReadyFd = -1;
    std::string OpenFailureText;
    std::string OpenNoteText;
    std::string WriteFailureText;
};

// Factory of a channel kind; the base makes virtual channels.
class TAddChnVirt : public TObject {
public:
    TAddChnVirt();
    virtual tChnVirt* NewChannel();
    std::string KindName;
};

// The registry of channel kinds: an owning collection that takes factories
// only, so each entry comes back as the factory it was put in as.
class TChannelKinds : private TCollection {
public:
    TChannelKinds()
        : TCollection(10, 10)
    {
    }
    void PutLast(TAddChnVirt* Kind) { TCollection::PutLast(Kind); }
    TAddChnVirt* EntryAt(int32_t Position) { return static_cast<TAddChnVirt*>(TCollection::EntryAt(Position)); }
    using TCollection::EntryCount;
    using TCollection::GrowthStep;
    using TCollection::Reserved;
};

// Registered channel kinds (factories), created by the first registration and
// destroyed by this unit's shutdown step.
extern TChannelKinds* ChannelKinds;

// Appends a factory to ChannelKinds, creating the registry first; the
// registry owns it from then on.
void RegisterKind(std::unique_ptr<TAddChnVirt> Kind);
// A new channel of the kind registered under this name (the first such
// factory), owned by the caller; nullptr when no such kind is registered.
tChnVirt* NewChannelOfKind(const std::string& KindName);

// Unit start: registers the unit's shutdown step.
void ChnVirtW_Init();
