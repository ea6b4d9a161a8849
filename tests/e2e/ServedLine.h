// The line serve's tests own: boards 0 and 3 of the simulator, steady (a
// board at address A keeps 23.00 + A degrees), at full speed.
#pragma once
#include <memory>

#include "Simulator.h"

inline std::unique_ptr<sim::Simulator> StartServedLine()
{
    sim::Options o;
    o.addresses = {0, 3};
    o.steady = true;
    o.baud = 0;
    o.turnaround_ms = 1;
    auto line = std::make_unique<sim::Simulator>(o);
    line->Start();
    return line;
}
