// The parameter language of the serial channel: texts read into the settings
// and the settings written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/ChnComW.h"

namespace {

const std::string Fresh = "NAM=COM ADD=$03F0 BD=9600 BIT=8 PAR=O STO=1 LRB=0 RS1=0 RS2=0 REC=ON";
const std::string LinkSetUp = "NAM=COM COM=2 BD=9600 PAR=N BIT=8 STOP=1 LRB=20000 REC=OFF";

std::string ParamText(TChnCom& ch)
{
    std::string text;
    ch.GetParam("NAM=PRT", text);
    EXPECT_EQ(ch.GetCtlError(), 0u);
    return text;
}

// Fresh with one setting replaced: Fresh with "BD=9600" -> "BD=1200".
std::string FreshWith(const std::string& from, const std::string& to)
{
    std::string s = Fresh;
    s.replace(s.find(from), from.size(), to);
    return s;
}

struct ParamCase {
    std::string text;
    std::string described;  // GetParam afterwards
    uint16_t code;          // CtlError of SetParam
};

TEST(ChnComParam, TextsAreReadIntoTheSettings)
{
    const uint16_t Ok = 0;
    const uint16_t Bad = ChnError::Refused;
    const std::vector<ParamCase> cases = {
        {"", Fresh, Ok},
        {"   ", Fresh, Ok},
        {"NAM=XYZ", Fresh, Ok},
        {"NAM", Fresh, Ok},  // a missing name at the end is no error
        {LinkSetUp, "NAM=COM COM=2 BD=9600 BIT=8 PAR=N STO=1 LRB=20000 RS1=0 RS2=0 REC=OFF", Ok},
        // Ports: the number shown is the one the address stands for.
        {"COM=3", FreshWith("ADD=$03F0", "COM=3"), Ok},
        {"COM=1", FreshWith("ADD=$03F0", "COM=1"), Ok},
        {"COM=8", FreshWith("ADD=$03F0", "COM=8"), Ok},
        {"ADD=$2F8", FreshWith("ADD=$03F0", "COM=2"), Ok},
        {"ADD=0x3e8", FreshWith("ADD=$03F0", "COM=3"), Ok},
        {"ADD=1234", FreshWith("ADD=$03F0", "ADD=$04D2"), Ok},
        {"ADD=0", FreshWith("ADD=$03F0", "ADD=$0000"), Ok},
        {"ADD=65535", FreshWith("ADD=$03F0", "ADD=$FFFF"), Ok},
        {"COM=3 ADD=$2F8", FreshWith("ADD=$03F0", "COM=2"), Ok},
        {"ADD=$2F8 COM=4", FreshWith("ADD=$03F0", "COM=4"), Ok},
        // Separators, case, hexadecimal values, keywords cut to three letters.
        {"BD 1200", FreshWith("BD=9600", "BD=1200"), Ok},
        {"  BD == 1200  ", FreshWith("BD=9600", "BD=1200"), Ok},
        {"bd=$4B0", FreshWith("BD=9600", "BD=1200"), Ok},
        {"Bd=x4b0", FreshWith("BD=9600", "BD=1200"), Ok},
        {"BD=1", FreshWith("BD=9600", "BD=1"), Ok},
        {"BD=300000", FreshWith("BD=9600", "BD=300000"), Ok},
        {"BD=115200", FreshWith("BD=9600", "BD=115200"), Ok},  // stored; Open refuses it
        {"BIT=5", FreshWith("BIT=8", "BIT=5"), Ok},
        {"BIT=7", FreshWith("BIT=8", "BIT=7"), Ok},
        {"STOP=2", FreshWith("STO=1", "STO=2"), Ok},
        {"sto 2", FreshWith("STO=1", "STO=2"), Ok},
        {"PAR=E", FreshWith("PAR=O", "PAR=E"), Ok},
        {"PARITY=EVEN", FreshWith("PAR=O", "PAR=E"), Ok},
        {"par=n", FreshWith("PAR=O", "PAR=N"), Ok},
        {"PAR=none", FreshWith("PAR=O", "PAR=N"), Ok},
        {"PAR=NONE PAR=odd", Fresh, Ok},
        {"LRB=1", FreshWith("LRB=0", "LRB=1"), Ok},
        {"LRB=32000", FreshWith("LRB=0", "LRB=32000"), Ok},
        {"RS1=-5 RS2=$FFFFFFFF", FreshWith("RS1=0 RS2=0", "RS1=-5 RS2=-1"), Ok},
        {"REC=OFF", FreshWith("REC=ON", "REC=OFF"), Ok},
        {"rec=off REC=on", Fresh, Ok},
        {"IRQ=7", Fresh, Ok},  // stored, never shown
        {"DON BD=1200", FreshWith("BD=9600", "BD=1200"), Ok},
        {"NAM=BD BD=1200", FreshWith("BD=9600", "BD=1200"), Ok},  // a value is never a keyword
        // Out of range, malformed or unknown: nothing after the error is read.
        {"COM=0", Fresh, Bad},
        {"COM=9", Fresh, Bad},
        {"ADD=65536", Fresh, Bad},
        {"ADD=-1", Fresh, Bad},
        {"IRQ=8", Fresh, Bad},
        {"IRQ=-1", Fresh, Bad},
        {"BD=0", Fresh, Bad},
        {"BD=300001", Fresh, Bad},
        {"BD=9600.0", Fresh, Bad},
        {"BD=abc", Fresh, Bad},
        {"BIT=4", Fresh, Bad},
        {"BIT=9", Fresh, Bad},
        {"STO=0", Fresh, Bad},
        {"STO=3", Fresh, Bad},
        {"LRB=0", Fresh, Bad},
        {"LRB=32001", Fresh, Bad},
        {"PAR=X", Fresh, Bad},
        {"REC=O", Fresh, Bad},
        {"REC=OFFX", Fresh, Bad},
        {"BD", Fresh, Bad},
        {"PAR", Fresh, Bad},
        {"REC", Fresh, Bad},
        {"RS1", Fresh, Bad},
        {"XYZ=1", Fresh, Bad},
        {"B=1200", Fresh, Bad},
        {"DON=1", Fresh, Bad},  // 1 is read as the next keyword
        {"BD=1200 XYZ=1 BIT=7", FreshWith("BD=9600", "BD=1200"), Bad},
        {"BIT=7 STO=3 PAR=E", FreshWith("BIT=8", "BIT=7"), Bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: '" + c.text + "'");
        TChnCom ch;
        ch.SetParam(c.text);
        EXPECT_EQ(ch.GetCtlError(), c.code);
        EXPECT_EQ(ParamText(ch), c.described);
    }
}

TEST(ChnComParam, SettingsThatGetParamDoesNotShow)
{
    TChnCom ch;
    EXPECT_FALSE(ch.LrbSet);
    ch.SetParam("NAM=XYZ COM=3 IRQ=7 LRB=5");
    EXPECT_EQ(ch.GetCtlError(), 0u);
    EXPECT_EQ(ch.Name, "COM");
    EXPECT_EQ(ch.ComNumber, 3);
    EXPECT_EQ(ch.PortAddress, 0x03E8);
    EXPECT_EQ(ch.Irq, 7);
    EXPECT_TRUE(ch.LrbSet);
    EXPECT_EQ(ch.LRB, 5);

    // An address names a port for GetParam only; Open still opens COM3.
    ch.SetParam("ADD=$2F8");
    EXPECT_EQ(ch.ComNumber, 3);
    EXPECT_NE(ParamText(ch).find(" COM=2 "), std::string::npos);

    ch.SetParam("LRB=0");  // refused: LRB and LrbSet stay
    EXPECT_EQ(ch.LRB, 5);
    EXPECT_TRUE(ch.LrbSet);

    ch.Parity = 7;  // any code other than 0 and 2 reads as odd
    EXPECT_NE(ParamText(ch).find(" PAR=O "), std::string::npos);
}

TEST(ChnComParam, OnlyTheFirst120CharactersAreRead)
{
    TChnCom ch;
    ch.SetParam(std::string(113, ' ') + "BD=1200");  // exactly 120
    EXPECT_EQ(ch.GetCtlError(), 0u);
    EXPECT_EQ(ch.BaudRate, 1200);

    ch.SetParam(std::string(115, ' ') + "BD=1200");  // cut to "BD=12"
    EXPECT_EQ(ch.GetCtlError(), 0u);
    EXPECT_EQ(ch.BaudRate, 12);
}

TEST(ChnComParam, LongestGetParamTextIsNotCut)
{
    TChnCom ch;
    ch.SetParam("ADD=$FFFF BD=300000 LRB=32000 RS1=-2147483648 RS2=-2147483648 REC=OFF");
    ASSERT_EQ(ch.GetCtlError(), 0u);
    EXPECT_EQ(ParamText(ch),
        "NAM=COM ADD=$FFFF BD=300000 BIT=8 PAR=O STO=1 LRB=32000 RS1=-2147483648 "
        "RS2=-2147483648 REC=OFF");
}

TEST(ChnComParam, GetParamTextFedBack)
{
    // A new channel's GetParam text stops at LRB=0: what comes before it is
    // applied again, what comes after it is not.
    TChnCom ch;
    ch.SetParam("BD=1200 PAR=E STO=2 LRB=5 RS1=7 REC=OFF");
    ASSERT_EQ(ch.GetCtlError(), 0u);
    ch.SetParam(Fresh);
    EXPECT_EQ(ch.GetCtlError(), ChnError::Refused);
    EXPECT_EQ(ParamText(ch), "NAM=COM ADD=$03F0 BD=9600 BIT=8 PAR=O STO=1 LRB=5 RS1=7 RS2=0 REC=OFF");

    // A text with LRB set reads back in full.
    TChnCom first;
    first.SetParam(LinkSetUp + " RS1=-3 RS2=9");
    const std::string text = ParamText(first);
    TChnCom second;
    second.SetParam(text);
    EXPECT_EQ(second.GetCtlError(), 0u);
    EXPECT_EQ(ParamText(second), text);
}

TEST(ChnComParam, OnlyTheControlErrorWordIsSet)
{
    TChnCom ch;
    ch.TxError = 0x0200;
    ch.RxError = 0x2000;
    ch.SetParam("XYZ");
    EXPECT_EQ(ch.CtlError, ChnError::Refused);
    std::string text;
    ch.GetParam("", text);
    EXPECT_EQ(ch.CtlError, 0u) << "GetParam cannot fail";
    ch.SetParam("BD=1200");
    EXPECT_EQ(ch.CtlError, 0u);
    EXPECT_EQ(ch.TxError, 0x0200u);
    EXPECT_EQ(ch.RxError, 0x2000u);
}

}  // namespace
