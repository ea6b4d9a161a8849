// A simulated board at 9600 bit/s that answers at once, and a settings file
// in a directory of its own that maps COM1 to it: what a benchmark of the
// window polls. The directory goes with the object.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Simulator.h"

class BenchBoard {
public:
    BenchBoard()
        : board(Options())
        , dir_(std::filesystem::temp_directory_path() / ("merovin-bench-" + std::to_string(getpid())))
    {
        board.Start();
        std::filesystem::create_directories(dir_);
        settings = (dir_ / "Merovin.ini").string();
        std::ofstream(settings) << "[Ports]\nCOM1=" << board.DevicePath() << "\n";
    }
    ~BenchBoard()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    BenchBoard(const BenchBoard&) = delete;
    BenchBoard& operator=(const BenchBoard&) = delete;

    sim::Simulator board;
    std::string settings;  // the settings file to start the window with

private:
    static sim::Options Options()
    {
        sim::Options o;
        o.baud = 9600;
        o.turnaround_ms = 0;
        return o;
    }

    std::filesystem::path dir_;
};
