// The board simulator as a library: the same loop the boardsim program runs,
// on a thread of its own, for tests to start in-process.
//
//   sim::Options o;  o.baud = 0;
//   sim::Simulator s(o);
//   s.Start();                       // device exists when Start returns
//   open(s.DevicePath().c_str(), ...);
//   ... s.RecordedFrames(), s.Events(), s.SetFaults(...)
//   s.Stop();                        // or let the destructor do it
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Faults.h"
#include "Options.h"
#include "Recorder.h"

namespace sim {

class PtyServer;

class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Called on the simulator's thread for every event line, after it is
    // stored. Set before Start().
    void OnEvent(std::function<void(const std::string&)> sink);
    // Called once by Start() with the device path, after the device is made
    // and before the first byte is served. Set before Start().
    void OnDeviceReady(std::function<void(const std::string&)> sink);

    // Opens the device (and the link and record file) and starts serving.
    // Throws std::system_error when the device, link or file cannot be made.
    void Start();
    // Stops serving, joins the thread, closes the device, removes the link.
    void Stop();

    // The slave path of the current device (a new one after a return).
    std::string DevicePath() const;
    // Every frame received so far (the latest Recorder::kKeep), with its
    // decoded fields. A copy; safe from any thread.
    std::vector<RecordedFrame> RecordedFrames() const;
    // Waits until total frames have come since the start; false when the
    // time ran out first.
    bool AwaitFrames(std::size_t total, std::chrono::milliseconds within) const;
    // How often the board has seen its port closed by someone who had sent
    // it something (a hang-up of its own does not count).
    int PortCloses() const;
    // Event lines so far (the latest kKeepEvents).
    std::vector<std::string> Events() const;
    // Every answer a board owed so far (the latest kKeepEvents): the
    // board's address, the command text it answers and the faults that
    // spoiled it. An answer with no_answer was never sent.
    struct DealtAnswer {
        char address;
        std::string command;
        AnswerFaults faults;
    };
    std::vector<DealtAnswer> DealtAnswers() const;
    // Replaces the faults; counts and the hang-up start afresh.
    void SetFaults(const FaultSettings& faults);

    static constexpr std::size_t kKeepEvents = 100'000;

private:
    void AddEvent(const std::string& line);

    const Options options_;
    Recorder recorder_;
    std::unique_ptr<PtyServer> server_;
    std::thread thread_;
    std::function<void(const std::string&)> sink_;
    std::function<void(const std::string&)> ready_sink_;
    mutable std::mutex mu_;
    std::deque<std::string> events_;
    std::deque<DealtAnswer> answers_;
};

}  // namespace sim
