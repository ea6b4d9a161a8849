/*
 * Implements a byte channel that has no device, and with it the defaults a derived kind inherits.
 * State and TargetState move together through closed, opened and connected; a step asked for in
 * the wrong state sets CtlError to Refused and changes neither. The state queries call the virtual
 * Poll first, so a kind that overrides it can update the states before they are reported. Outcomes
 * wait in three separate words, for control, receive and transmit, until a later operation
 * overwrites them or the matching getter returns and clears them.
 */
#include "channels/ChnVirtW.h"

tChnVirt::tChnVirt()
    : Name("VIRT")
{
}

// While a base destructor runs, virtual calls stop at this class, so GetTargetState and the Poll
// inside it are the base versions.
tChnVirt::~tChnVirt()
{
    // A derived kind has already closed its device in its own destructor;
    // this keeps the base rule for a plain virtual channel.
    if (GetTargetState() != ChnState::Closed)
        tChnVirt::Close();
}

void tChnVirt::SetParam(const std::string&) { CtlError = 0; }

void tChnVirt::GetParam(const std::string&, std::string& Text)
{
    Text = ("NAM=" + Name).substr(0, ParamMax);
    CtlError = 0;
}

void tChnVirt::Open()
{
    if (State != ChnState::Closed) {
        CtlError = ChnError::Refused;
        return;
    }
    State = TargetState = ChnState::Opened;
    CtlError = 0;
}

void tChnVirt::Close()
{
    if (State == ChnState::Closed) {
        CtlError = ChnError::Refused;
        return;
    }
    State = TargetState = ChnState::Closed;
    CtlError = 0;
}

void tChnVirt::Connect()
{
    if (State != ChnState::Opened) {
        CtlError = ChnError::Refused;
        return;
    }
    State = TargetState = ChnState::Connected;
    CtlError = 0;
}

void tChnVirt::Disconnect()
{
    if (State != ChnState::Connected) {
        CtlError = ChnError::Refused;
        return;
    }
    State = TargetState = ChnState::Opened;
    CtlError = 0;
}

uint16_t tChnVirt::GetTargetState()
{
    Poll();
    CtlError = 0;
    return TargetState;
}

uint16_t tChnVirt::GetState()
{
    Poll();
    CtlError = 0;
    return State;
}

void tChnVirt::SetAuxFlag(bool Flag)
{
    AuxFlag = Flag;
    CtlError = 0;
}

// GetState also sets CtlError to 0, so the outcome of an earlier Connect has to be read before a
// Write.
void tChnVirt::Write(const uint8_t*, uint16_t) { TxError = GetState() == ChnState::Connected ? 0 : ChnError::Refused; }

bool tChnVirt::TxBusy()
{
    Poll();
    const bool busy = GetState() != ChnState::Connected;
    TxError = 0;
    return busy;
}

void tChnVirt::PurgeTx() { TxError = GetState() == ChnState::Connected ? 0 : ChnError::Refused; }

void tChnVirt::SetRxBuffer(uint8_t* Buffer, uint16_t Size)
{
    RxBufferPtr = Buffer;
    RxBufferSize = Size;
    RxError = 0;
}

bool tChnVirt::RxEmpty()
{
    Poll();
    RxError = 0;
    return true;
}

void tChnVirt::ReadBlock(uint16_t& Count)
{
    Count = 0;
    RxError = ChnError::Refused;
}

uint8_t tChnVirt::ReadChar()
{
    RxError = ChnError::Refused;
    return 0;
}

void tChnVirt::PurgeRx() { RxError = GetState() == ChnState::Connected ? 0 : ChnError::Refused; }

void tChnVirt::GetStatusBytes(uint8_t& A, uint8_t& B)
{
    A = 0;
    B = 0;
    RxError = 0;
}

uint16_t tChnVirt::GetCtlError()
{
    const uint16_t e = CtlError;
    CtlError = 0;
    return e;
}

uint16_t tChnVirt::GetRxError()
{
    const uint16_t e = RxError;
    RxError = 0;
    return e;
}

uint16_t tChnVirt::GetTxError()
{
    const uint16_t e = TxError;
    TxError = 0;
    return e;
}

void tChnVirt::Poll() { }

bool tChnVirt::DeviceLost() { return false; }

uint32_t tChnVirt::RxHeld() { return 0; }
