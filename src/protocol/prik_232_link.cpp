// Link set-up: the log binding, the one serial channel, and its bring-up on
// the selected port with every step logged with its result code.
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>

#include "channels/ChnComW.h"
#include "channels/ChnNetW.h"
#include "platform/NetAddress.h"
#include "platform/PortMap.h"
#include "platform/PortUse.h"
#include "platform/SerialDevice.h"
#include "platform/SerialPorts.h"
#include "platform/ShareFinder.h"
#include "platform/Ticks.h"
#include "protocol/prik_232.h"
#include "support/CRTmemo.h"
#include "support/TimerW.h"

namespace {

const std::string Separator(39, '-');
constexpr uint32_t RetryIntervalMs = 1000;  // between attempts to reopen a device that is back
// Between attempts to open a device another program holds: it is taken
// within a second of being let go.
constexpr uint32_t HeldRetryIntervalMs = 250;
// Between looks for the share of a held device while it is awaited.
constexpr uint32_t ShareLookIntervalMs = 2000;

// Whether a port's device can be awaited when the channel cannot open it: a
// device node that is missing, or a device server, which only a connection
// attempt finds (refused, unreachable, a name not found may all change).
bool Awaitable(const std::string& device)
{
    return platform::IsNetworkDeviceText(device) || !platform::DeviceExists(device);
}

}  // namespace

const char* StepLabel(int step)
{
    switch (step) {
    case BringUpResult::SetParam:
        return "Set param=";
    case BringUpResult::GetParam:
        return "Get param=";
    case BringUpResult::Open:
        return "PRT Open=";
    case BringUpResult::Connect:
        return "PRT Conect=";
    default:
        return "";
    }
}

void BoardLink::Log(const std::string& line) const
{
    if (lineSink_)
        lineSink_(line);
}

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
    AssignMemo(LogFile, Memo);
    LogFile.Rewrite();
    return InitLink(LinkLineSink(LogLine));
}

int BoardLink::InitLink(LinkLineSink sink)
{
    RegisterSerialKind();
    RegisterNetworkKind();
    lineSink_ = std::move(sink);
    Log("Start Komunikace");
    ownChannel_ = std::make_unique<TChnCom>();
    channel_ = ownChannel_.get();
    return 1;
}

BringUpResult BoardLink::OpenLink()
{
    BringUpResult result;
    linkedIndex_ = comIndex_;     // from now on the channel's port
    waiting_ = WaitFor::Nothing;  // a port chosen while waiting wins
    turnaround_.Reset();          // another port may have another board behind it
    lineRestsSince_ = 0;          // and the first request after it pauses
    shareRefusal_.clear();
    Log(Separator);

    if (channel_->GetTargetState() == ChnState::Connected) {
        channel_->Disconnect();
        AwaitState(ChnState::Opened);
        Log("PRT disconnect");
        if (channel_->GetTargetState() == ChnState::Opened) {
            channel_->Close();
            AwaitState(ChnState::Closed);
            Log("PRT close");
        }
    }

    // The port's device text names the kind of channel that carries it.
    SetOwnChannel(KindForDevice(DevicePath()));
    const uint16_t openCode = BringUpSteps(result);
    if (result.failedStep == BringUpResult::SetParam || result.failedStep == BringUpResult::GetParam)
        return result;
    // A device that is not there yet (an adapter not plugged in) is waited
    // for, as one that went away is; so is a device server that cannot be
    // reached, and one another program holds, unless that program shares
    // its line. The machine's console, not mapped by name, is not opened and
    // waited for as a missing device.
    if (channel_->GetState() == ChnState::Closed) {
        if (Awaitable(DevicePath())) {
            Log(PortName() + ": " + DevicePath() + " is not there; waiting for it to appear");
            StartWaiting(WaitFor::Device);
        } else if (!platform::MayOpenPort(linkedIndex_ + 1)) {
            // The reason and what to write in [Ports] stand after "PRT Open=".
            Log(PortName() + ": " + DevicePath() + " is not opened; waiting as for a missing device");
            StartWaiting(WaitFor::Device);
        } else if (openCode != 0) {
            WaitForHeldDevice(result);
        }
    }
    return result;
}

// The link's own channel is made anew when the kind changes, and when it
// carried a share; a lent one stays.
void BoardLink::SetOwnChannel(const std::string& kind)
{
    if (channel_ != ownChannel_.get() || (channel_->Name == kind && sharePath_.empty()))
        return;
    if (tChnVirt* made = NewChannelOfKind(kind)) {
        ownChannel_.reset(made);
        channel_ = made;
    }
    sharePath_.clear();
}

std::string BoardLink::LinkParam() const
{
    return "NAM=" + channel_->Name + " COM=" + std::to_string(linkedIndex_ + 1)
        + " BD=9600 PAR=N BIT=8 STOP=1 LRB=20000 REC=OFF";
}

// After a share: the device's own channel again, set up as the bring-up sets
// it, to be opened when the device is let go.
void BoardLink::BackOnDevice()
{
    SetOwnChannel(KindForDevice(DevicePath()));
    channel_->SetParam(LinkParam());
    channel_->GetCtlError();
    channel_->SetRxBuffer(rxBuffer_, sizeof rxBuffer_);
}

// Configures, opens and connects the channel for the linked port, each step
// logged with its code, between two separator lines; the open's code.
uint16_t BoardLink::BringUpSteps(BringUpResult& result)
{
    // Each step's code: read (and so cleared) from the channel, kept and logged.
    const auto step = [this, &result](int number) {
        const uint16_t code = channel_->GetCtlError();
        result.codes[number - 1] = code;
        if (code != 0)
            result.failedStep = number;
        return code;
    };
    result.failedStep = BringUpResult::Done;
    std::fill(std::begin(result.codes), std::end(result.codes), uint16_t(0));
    result.openFailure.clear();
    // A refused step before the open ends the bring-up there: the channel
    // would otherwise open the port of its former settings.
    channel_->SetParam(LinkParam());
    const uint16_t paramCode = step(BringUpResult::SetParam);
    Log(StepLabel(BringUpResult::SetParam) + std::to_string(paramCode));
    if (paramCode != 0) {
        Log(Separator);
        return paramCode;
    }

    channel_->GetParam("NAM=PRT", channelDescription_);
    Log(channelDescription_);
    const uint16_t describeCode = step(BringUpResult::GetParam);
    Log(StepLabel(BringUpResult::GetParam) + std::to_string(describeCode));
    if (describeCode != 0) {
        Log(Separator);
        return describeCode;
    }

    channel_->SetRxBuffer(rxBuffer_, sizeof rxBuffer_);

    channel_->Open();
    const uint16_t openCode = step(BringUpResult::Open);
    Log(StepLabel(BringUpResult::Open) + std::to_string(openCode));
    // The code alone does not say why a port failed; name the device and the
    // system's reason on a line of its own.
    if (openCode != 0)
        result.openFailure = channel_->OpenFailure();
    if (!result.openFailure.empty())
        Log(result.openFailure);
    if (openCode == 0 && !channel_->OpenNote().empty())
        Log(channel_->OpenNote());

    channel_->Connect();
    Log(StepLabel(BringUpResult::Connect) + std::to_string(step(BringUpResult::Connect)));
    Log(Separator);
    return openCode;
}

// A device that would not open while other programs hold it is reached
// through the line its holder shares, when it shares one; otherwise it is
// waited for until they let it go, with one line that names them. Which
// programs hold it is read from /proc, without touching the device.
bool BoardLink::WaitForHeldDevice(BringUpResult& result)
{
    const auto use = platform::FindPortUse("/proc", {DevicePath()});
    if (use.empty() || use[0].holders.empty())
        return false;
    result.heldBy = platform::HoldersText(use[0].holders);
    if (TakeShare(use[0].holders, result))
        return true;
    Log(PortName() + ": " + DevicePath() + " is held by " + result.heldBy + "; waiting for it to be let go");
    StartWaiting(WaitFor::Release);
    shareLooked_ = true;  // just now
    lastShareLookTick_ = platform::GetTickCount();
    return true;
}

// Looks for the holders' share of the device and, when one is trusted,
// brings the channel up on it (its listener checked again on the connection
// the frames take). A socket refused under the share's name is said once.
bool BoardLink::TakeShare(const std::vector<platform::PortHolder>& holders, BringUpResult& result)
{
    if (channel_ != ownChannel_.get())
        return false;  // a lent channel carries what its owner chose
    const platform::Result<platform::FoundShare> share = platform::FindShare(DevicePath(), holders);
    if (!share) {
        if (share.Error() == EPERM && share.Reason() != shareRefusal_) {
            shareRefusal_ = share.Reason();
            result.shareNote = PortName() + ": " + share.Reason();
            Log(result.shareNote);
        }
        return false;
    }
    if (ownLineOnly_) {
        result.sharedByHolder = share->path;
        return false;
    }
    const std::string served = PortName() + ": " + DevicePath() + " is served by "
        + platform::HoldersText({share->holder}) + "; polling through its shared line at " + share->path;
    Log(served);
    BringUpResult onShare = result;
    auto channel = std::make_unique<TChnNet>();
    channel->UseShare(share->path, share->holder.pid);
    ownChannel_ = std::move(channel);
    channel_ = ownChannel_.get();
    sharePath_ = share->path;
    const uint16_t openCode = BringUpSteps(onShare);
    if (openCode != 0 || channel_->GetState() == ChnState::Closed) {
        BackOnDevice();  // to wait for it
        return false;
    }
    onShare.sharePath = share->path;
    onShare.shareNote = served;
    result = onShare;
    return true;
}

// While a held device is awaited: its holder's share, when a socket is
// there to be tried (the share's conventional place or the one last used),
// looked for at most every ShareLookIntervalMs. Finding the holders reads
// all of /proc, so a device held by a program that shares nothing costs
// two lookups of a name and no more.
bool BoardLink::LookForShareAgain()
{
    const uint32_t now = platform::GetTickCount();
    if (shareLooked_ && now - lastShareLookTick_ < ShareLookIntervalMs)
        return false;
    shareLooked_ = true;
    lastShareLookTick_ = now;
    const auto there = [](const std::string& path) { return !path.empty() && platform::DeviceExists(path); };
    if (!there(lastShare_) && !there(platform::ConventionalSharePath(DevicePath(), platform::ShareLook{}.runDir)))
        return false;
    const auto use = platform::FindPortUse("/proc", {DevicePath()});
    BringUpResult result;
    if (use.empty() || use[0].holders.empty() || !TakeShare(use[0].holders, result))
        return false;
    waiting_ = WaitFor::Nothing;
    return true;
}

std::string BoardLink::PortName() const { return "COM" + std::to_string(linkedIndex_ + 1); }

std::string BoardLink::DevicePath() const { return platform::PortDevicePath(linkedIndex_ + 1); }

void BoardLink::StartWaiting(WaitFor what)
{
    waiting_ = what;
    retried_ = false;
    shareLooked_ = false;
}

void BoardLink::DeviceGone()
{
    if (!sharePath_.empty()) {
        // The sharing program closed its line (it stopped, or restarts): the
        // device is the link's again, to be taken when it is let go or
        // through the share when one is there again.
        Log(PortName() + ": the shared line at " + sharePath_ + " closed; waiting for " + DevicePath());
        channel_->Close();
        channel_->GetCtlError();
        lastShare_ = sharePath_;
        BackOnDevice();
        StartWaiting(WaitFor::Release);
        return;
    }
    Log(PortName() + ": " + DevicePath() + " " + DeviceGoneWords + "; waiting for it to come back");
    channel_->Close();  // releases the dead descriptor and its lock
    channel_->GetCtlError();
    StartWaiting(WaitFor::Device);
}

bool BoardLink::Recover()
{
    if (!WaitingForDevice())
        return true;
    // Looking costs one stat; opening is tried only when the device is
    // there, and at most once a second (a device node may appear before it
    // can be opened, e.g. while its permissions are being set). A device
    // server is looked for by connecting, at most once a second too. A held
    // device is tried more often, so that it is taken soon after it is let go.
    if (!platform::IsNetworkDeviceText(DevicePath()) && !platform::DeviceExists(DevicePath()))
        return false;
    const uint32_t now = platform::GetTickCount();
    const uint32_t interval = waiting_ == WaitFor::Release ? HeldRetryIntervalMs : RetryIntervalMs;
    if (retried_ && now - lastRetryTick_ < interval)
        return false;
    retried_ = true;
    lastRetryTick_ = now;

    channel_->Open();
    if (channel_->GetCtlError() != 0)
        return waiting_ == WaitFor::Release && LookForShareAgain();
    channel_->Connect();
    channel_->GetCtlError();
    if (channel_->DeviceLost()) {  // the node of a device on its way out
        channel_->Close();
        channel_->GetCtlError();
        return false;
    }
    Log(PortName() + ": " + DevicePath() + (waiting_ == WaitFor::Release ? " is free" : " is back")
        + "; polling resumes");
    waiting_ = WaitFor::Nothing;
    return true;
}
