// The abstract byte channel, which is also the built-in virtual channel
// "VIRT", and the registry of channel kinds.
#pragma once
#include <cstdint>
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

class tChnVirt : public TObject {
public:
    tChnVirt();
    // The virtual operations, in their slot order.
    ~tChnVirt() override;                                                  // 0 Done
    virtual void SetParam(const std::string& Text);                        // 1
    virtual void GetParam(const std::string& Request, std::string& Text);  // 2
    virtual void Open();                                                   // 3
    virtual void Close();                                                  // 4
    virtual void Connect();                                                // 5
    virtual void Disconnect();                                             // 6
    virtual uint16_t GetTargetState();                                     // 7
    virtual uint16_t GetState();                                           // 8
    virtual void SetAuxFlag(bool Flag);                                    // 9
    virtual void Write(const uint8_t* Buffer, uint16_t Count);             // 10
    virtual bool TxBusy();                                                 // 11
    virtual void PurgeTx();                                                // 12
    virtual void SetRxBuffer(uint8_t* Buffer, uint16_t Size);              // 13
    virtual bool RxEmpty();                                                // 14
    virtual void ReadBlock(uint16_t& Count);                               // 15
    virtual uint8_t ReadChar();                                            // 16
    virtual void PurgeRx();                                                // 17
    virtual void GetStatusBytes(uint8_t& A, uint8_t& B);                   // 18
    virtual uint16_t GetCtlError();                                        // 19
    virtual uint16_t GetRxError();                                         // 20
    virtual uint16_t GetTxError();                                         // 21
    virtual void Poll();                                                   // 22

    // Not an operation of the channel: a descriptor that becomes readable when
    // a received byte waits, so that a waiting reader can sleep until then;
    // -1 when the kind has none (the reader then waits by time alone).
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
};

// Factory of a channel kind; the base makes virtual channels.
class TAddChnVirt : public TObject {
public:
    TAddChnVirt();
    virtual tChnVirt* NewChannel();
    std::string KindName;
};

// Registered channel kinds (factories), created by the first registration and
// destroyed by this unit's shutdown step.
extern TCollection* ChannelKinds;

// Unit start: registers the unit's shutdown step.
void ChnVirtW_Init();
