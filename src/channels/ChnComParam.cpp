// The parameter language of the serial channel: keyword and value pairs read
// into the channel's fields, and the fields written back in the same form.
#include <cstdint>

#include "channels/ChnComW.h"
#include "support/HexX.h"
#include "support/uString.h"

namespace {

enum Keyword : uint8_t {
    KwNone = 0,
    KwNam,
    KwCom,
    KwAdd,
    KwIrq,
    KwBd,
    KwBit,
    KwPar,
    KwSto,
    KwLrb,
    KwRs1,
    KwRs2,
    KwRec,
    KwDon,
};

constexpr size_t KeywordTokenMax = 10;  // keywords and text values are cut to this

std::string NextWord(tCmd& Cmd) { return NextTokenUpper(Cmd).substr(0, KeywordTokenMax); }

// Reads an integer value within [Low, High]; false on a missing or
// non-numeric value or one outside the range.
bool NextValue(tCmd& Cmd, int64_t Low, int64_t High, int32_t& Value)
{
    bool error = false;
    int32_t v = 0;
    NextInteger(Cmd, v, error);
    if (error || v < Low || v > High)
        return false;
    Value = v;
    return true;
}

constexpr int64_t AnyLow = INT32_MIN;
constexpr int64_t AnyHigh = INT32_MAX;

}  // namespace

void TChnCom::SetParam(const std::string& Text)
{
    tCmd cmd;
    InitCmd(cmd, Text.substr(0, ParamMax));
    bool error = false;
    int32_t v = 0;
    // Reads the value of an integer keyword into v; notes an error instead.
    auto integer = [&](int64_t Low, int64_t High) {
        error = !NextValue(cmd, Low, High, v);
        return !error;
    };
    // Settings are applied one by one as they are read; reading stops at the
    // first error and leaves the settings before it applied.
    for (std::string k = NextWord(cmd); !k.empty() && !error; k = NextWord(cmd)) {
        switch (KeywordIndex(k, KeywordList)) {
        case KwNam:
            NextWord(cmd);  // the kind name is fixed; the value is dropped
            break;
        case KwCom:
            if (integer(1, 8)) {
                ComNumber = uint8_t(v);
                PortAddress = PortAddressTable[size_t(v) - 1];
            }
            break;
        case KwAdd:
            if (integer(0, 65535))
                PortAddress = uint16_t(v);
            break;
        case KwIrq:
            if (integer(0, 7))
                Irq = uint8_t(v);
            break;
        case KwBd:
            if (integer(1, 300000))
                BaudRate = v;
            break;
        case KwBit:
            if (integer(5, 8))
                DataBits = uint8_t(v);
            break;
        case KwPar: {
            const std::string value = NextWord(cmd);
            const char first = value.empty() ? '\0' : value[0];
            if (first == 'E')
                Parity = 2;
            else if (first == 'N')
                Parity = 0;
            else if (first == 'O')
                Parity = 1;
            else
                error = true;
            break;
        }
        case KwSto:
            if (integer(1, 2))
                StopBits = uint8_t(v);
            break;
        case KwLrb:
            if (integer(1, 32000)) {
                LrbSet = true;
                LRB = uint16_t(v);
            }
            break;
        case KwRs1:
            if (integer(AnyLow, AnyHigh))
                RS1 = v;
            break;
        case KwRs2:
            if (integer(AnyLow, AnyHigh))
                RS2 = v;
            break;
        case KwRec: {
            const std::string value = NextWord(cmd);
            if (value == "ON")
                RecOff = false;
            else if (value == "OFF")
                RecOff = true;
            else
                error = true;
            break;
        }
        case KwDon:
            break;  // takes no value
        default:
            error = true;  // not a keyword of the list
            break;
        }
    }
    CtlError = error ? ChnError::Refused : 0;
}

void TChnCom::GetParam(const std::string&, std::string& Text)
{
    std::string s = "NAM=" + Name;
    // The port is shown by the number its address stands for, not by ComNumber.
    int number = 0;
    for (int i = 1; i <= 8; ++i)
        if (PortAddress == PortAddressTable[size_t(i) - 1])
            number = i;
    if (number != 0)
        s += " COM=" + IntToText(number);
    else
        s += " ADD=$" + WordHex(PortAddress);
    s += " BD=" + IntToText(BaudRate);
    s += " BIT=" + IntToText(DataBits);
    s += std::string(" PAR=") + (Parity == 0 ? "N" : Parity == 2 ? "E" : "O");
    s += " STO=" + IntToText(StopBits);
    s += " LRB=" + IntToText(LRB);
    s += " RS1=" + IntToText(RS1);
    s += " RS2=" + IntToText(RS2);
    s += std::string(" REC=") + (RecOff ? "OFF" : "ON");
    Text = s.substr(0, ParamMax);
    CtlError = 0;
}
