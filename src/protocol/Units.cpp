#include "protocol/Units.h"

#include "channels/ChnComW.h"
#include "channels/ChnVirtW.h"
#include "protocol/prik_232.h"
#include "support/TimerW.h"

void InitUnits()
{
    // HexX, uString, Collect and CRTmemo hold nothing that needs starting.
    ChnVirtW_Init();
    TimerW_Init();
    ChnComW_Init();
    prik_232_Init();
}
