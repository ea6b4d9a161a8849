// Start of the program's units, explicitly and in a fixed order, so that
// no static initialisation order decides it.
#pragma once

// HexX, uString, Collect, ChnVirtW, TimerW, CRTmemo, ChnComW, prik_232;
// the window unit follows when the window is created.
void InitUnits();
