// The line serve's tests own: boards 0 and 3 of the simulator, steady (a
// board at address A keeps 23.00 + A degrees), at full speed.
#pragma once
#include <memory>
#include <string>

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

// How many frames of a text to an address the line has had, from the
// index `from` of its recorded frames on.
inline int FramesTo(const sim::Simulator& line, const std::string& text, char address, size_t from = 0)
{
    const auto frames = line.RecordedFrames();
    int n = 0;
    for (size_t i = from; i < frames.size(); ++i)
        n += frames[i].frame.text == text && frames[i].frame.address == address;
    return n;
}
