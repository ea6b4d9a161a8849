// Link set-up: the log binding, the one serial channel, and its bring-up on
// the selected port with every step logged with its result code.
#include <string>

#include "channels/ChnComW.h"
#include "platform/PortMap.h"
#include "platform/SerialDevice.h"
#include "platform/Ticks.h"
#include "protocol/prik_232.h"
#include "support/CRTmemo.h"
#include "support/TimerW.h"

namespace {

const std::string Separator(39, '-');
constexpr uint32_t RetryIntervalMs = 1000;  // between attempts to reopen a device that is back

void LogCode(const char* label, uint16_t code) { LogLine(label + std::to_string(code)); }

}  // namespace

// Waits in 2 ms steps for the reached state. The serial channel changes its
// state within the call, so the first step ends it; the bound keeps a kind
// whose state never arrives from holding the bring-up forever.
void BoardLink::AwaitState(uint16_t wanted)
{
    constexpr int MaxSteps = 250;
    for (int i = 0; i < MaxSteps; ++i) {
        Delay(2);
        if (channel_->GetState() == wanted)
            return;
    }
}

int BoardLink::InitLink(TMemoLines* Memo)
{
    RegisterSerialKind();
    AssignMemo(LogFile, Memo);
    LogFile.Rewrite();
    LogLine("Start Komunikace");
    ownChannel_ = std::make_unique<TChnCom>();
    channel_ = ownChannel_.get();
    return 1;
}

int BoardLink::OpenLink()
{
    int result = 0;
    waiting_ = false;     // a port chosen while waiting wins
    turnaround_.Reset();  // another port may have another board behind it
    LogLine(Separator);

    if (channel_->GetTargetState() == ChnState::Connected) {
        channel_->Disconnect();
        AwaitState(ChnState::Opened);
        LogLine("PRT disconnect");
        if (channel_->GetTargetState() == ChnState::Opened) {
            channel_->Close();
            AwaitState(ChnState::Closed);
            LogLine("PRT close");
        }
    }

    const std::string param
        = "NAM=COM COM=" + std::to_string(comIndex_ + 1) + " BD=9600 PAR=N BIT=8 STOP=1 LRB=20000 REC=OFF";
    channel_->SetParam(param);
    uint16_t code = channel_->GetCtlError();
    if (code != 0)
        result = 1;
    LogCode("Set param=", code);

    channel_->GetParam("NAM=PRT", channelDescription_);
    LogLine(channelDescription_);
    code = channel_->GetCtlError();
    if (code != 0)
        result = 2;
    LogCode("Get param=", code);

    channel_->SetRxBuffer(rxBuffer_, sizeof rxBuffer_);

    channel_->Open();
    code = channel_->GetCtlError();
    if (code != 0)
        result = 3;
    LogCode("PRT Open=", code);
    // The code alone does not say why a port failed; name the device and the
    // system's reason on a line of its own.
    if (code != 0 && !channel_->OpenFailure().empty())
        LogLine(channel_->OpenFailure());
    if (code == 0 && !channel_->OpenNote().empty())
        LogLine(channel_->OpenNote());

    channel_->Connect();
    code = channel_->GetCtlError();
    if (code != 0)
        result = 4;
    LogCode("PRT Conect=", code);

    LogLine(Separator);
    // A device that is not there yet (an adapter not plugged in) is waited
    // for, as one that went away is.
    if (channel_->GetState() == ChnState::Closed && !platform::DeviceExists(DevicePath())) {
        LogLine(PortName() + ": " + DevicePath() + " is not there; waiting for it to appear");
        StartWaiting();
    }
    return result;
}

std::string BoardLink::PortName() const { return "COM" + std::to_string(comIndex_ + 1); }

std::string BoardLink::DevicePath() const { return platform::PortDevicePath(comIndex_ + 1); }

void BoardLink::StartWaiting()
{
    waiting_ = true;
    retried_ = false;
}

void BoardLink::DeviceGone()
{
    LogLine(PortName() + ": " + DevicePath() + " has gone away (hung up or unplugged); waiting for it to come back");
    channel_->Close();  // releases the dead descriptor and its lock
    channel_->GetCtlError();
    StartWaiting();
}

bool BoardLink::Recover()
{
    if (!waiting_)
        return true;
    // Looking costs one stat; opening is tried only when the device is
    // there, and at most once a second (a device node may appear before it
    // can be opened, e.g. while its permissions are being set).
    if (!platform::DeviceExists(DevicePath()))
        return false;
    const uint32_t now = platform::GetTickCount();
    if (retried_ && now - lastRetryTick_ < RetryIntervalMs)
        return false;
    retried_ = true;
    lastRetryTick_ = now;

    channel_->Open();
    if (channel_->GetCtlError() != 0)
        return false;
    channel_->Connect();
    channel_->GetCtlError();
    if (channel_->DeviceLost()) {  // the node of a device on its way out
        channel_->Close();
        channel_->GetCtlError();
        return false;
    }
    waiting_ = false;
    LogLine(PortName() + ": " + DevicePath() + " is back; polling resumes");
    return true;
}
