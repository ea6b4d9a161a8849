#include "channels/Units.h"

#include "channels/ChnComW.h"
#include "channels/ChnVirtW.h"
#include "support/TimerW.h"

void InitUnits()
{
    // HexX, uString, Collect and CRTmemo hold nothing that needs starting;
    // prik_232 keeps its state in each BoardLink, which starts itself.
    ChnVirtW_Init();
    TimerW_Init();
    ChnComW_Init();
}
