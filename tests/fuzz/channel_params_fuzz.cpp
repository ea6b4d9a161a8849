// libFuzzer target for the serial channel's parameter strings: any text into
// SetParam, the description out of GetParam and back in. The settings stay
// within what each keyword accepts, only the first 120 characters count, and
// a description read back describes the same channel.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "channels/ChnComW.h"

namespace {

std::string Describe(TChnCom& ch)
{
    std::string text;
    ch.GetParam("", text);
    Require(ch.GetCtlError() == 0, "GetParam cannot fail");
    return text;
}

void WithinRanges(const TChnCom& ch)
{
    Require(ch.ComNumber >= 1 && ch.ComNumber <= 8, "COM 1 to 8");
    Require(ch.Irq <= 7, "IRQ 0 to 7");
    Require(ch.BaudRate >= 1 && ch.BaudRate <= 300000, "BD 1 to 300000");
    Require(ch.DataBits >= 5 && ch.DataBits <= 8, "BIT 5 to 8");
    Require(ch.Parity <= 2, "PAR code");
    Require(ch.StopBits == 1 || ch.StopBits == 2, "STO 1 or 2");
    Require(ch.LrbSet ? ch.LRB >= 1 && ch.LRB <= 32000 : ch.LRB == 0, "LRB 1 to 32000 once set");
    Require(ch.Name == "COM", "the kind name stays");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    TChnCom ch;
    ch.SetParam(text);
    const uint16_t code = ch.GetCtlError();
    Require(code == 0 || code == ChnError::Refused, "SetParam gives 0 or 0xFFFF");
    WithinRanges(ch);
    const std::string described = Describe(ch);
    Require(described.size() <= 102, "the longest description has 102 characters");

    // Only the first 120 characters are read.
    TChnCom cut;
    cut.SetParam(text.substr(0, tChnVirt::ParamMax));
    Require(cut.GetCtlError() == code && Describe(cut) == described, "text cut to 120 characters");

    // The description read back into a fresh channel describes it again, with
    // no error once LRB was set (a fresh channel's LRB=0 is refused).
    TChnCom again;
    again.SetParam(described);
    Require((again.GetCtlError() == 0) == ch.LrbSet, "description read back");
    if (ch.LrbSet) {
        Require(Describe(again) == described, "description stable");
        Require(again.PortAddress == ch.PortAddress && again.RS1 == ch.RS1 && again.RS2 == ch.RS2
                && again.RecOff == ch.RecOff,
            "settings read back");
    }
    return 0;
}
