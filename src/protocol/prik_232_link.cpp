// Link set-up: the log binding, the one serial channel, and its bring-up on
// the selected port with every step logged with its result code.
#include <string>

#include "channels/ChnComW.h"
#include "protocol/prik_232.h"
#include "support/CRTmemo.h"
#include "support/TimerW.h"

std::string ChannelDescription;

namespace {

const std::string Separator(39, '-');

// Waits in 2 ms steps for the reached state. The serial channel changes its
// state within the call, so the first step ends it; the bound keeps a kind
// whose state never arrives from holding the bring-up forever.
void AwaitState(uint16_t wanted)
{
    constexpr int MaxSteps = 250;
    for (int i = 0; i < MaxSteps; ++i) {
        Delay(2);
        if (Link->GetState() == wanted)
            return;
    }
}

void LogCode(const char* label, uint16_t code) { LogLine(label + std::to_string(code)); }

}  // namespace

int InitLink(TMemoLines* Memo)
{
    RegisterSerialKind();
    AssignMemo(LogFile, Memo);
    LogFile.Rewrite();
    LogLine("Start Komunikace");
    Link = new TChnCom;  // lives until the program ends
    return 1;
}

int OpenLink()
{
    int result = 0;
    LogLine(Separator);

    if (Link->GetTargetState() == ChnState::Connected) {
        Link->Disconnect();
        AwaitState(ChnState::Opened);
        LogLine("PRT disconnect");
        if (Link->GetTargetState() == ChnState::Opened) {
            Link->Close();
            AwaitState(ChnState::Closed);
            LogLine("PRT close");
        }
    }

    const std::string param
        = "NAM=COM COM=" + std::to_string(ComIndex + 1) + " BD=9600 PAR=N BIT=8 STOP=1 LRB=20000 REC=OFF";
    Link->SetParam(param);
    uint16_t code = Link->GetCtlError();
    if (code != 0)
        result = 1;
    LogCode("Set param=", code);

    Link->GetParam("NAM=PRT", ChannelDescription);
    LogLine(ChannelDescription);
    code = Link->GetCtlError();
    if (code != 0)
        result = 2;
    LogCode("Get param=", code);

    Link->SetRxBuffer(RxBuffer, sizeof RxBuffer);

    Link->Open();
    code = Link->GetCtlError();
    if (code != 0)
        result = 3;
    LogCode("PRT Open=", code);
    // The code alone does not say why a port failed; name the device and the
    // system's reason on a line of its own.
    if (code != 0)
        if (auto* com = dynamic_cast<TChnCom*>(Link); com && !com->OpenFailure().empty())
            LogLine(com->OpenFailure());

    Link->Connect();
    code = Link->GetCtlError();
    if (code != 0)
        result = 4;
    LogCode("PRT Conect=", code);

    LogLine(Separator);
    return result;
}
