// The line's serial I/O loop on the pseudo-terminal: reads requests, has
// the board they are addressed to answer them, paces the answers out at the
// line speed, applies the faults, and hangs up and comes back when told to.
//
// The other end may be absent: before the console opens the port, while it
// has it closed, and between its close and reopen. The master then reports
// POLLHUP and reads give EIO; the loop treats that as "nobody there", drops
// whatever answer was still queued and looks again every few milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BoardModel.h"
#include "Faults.h"
#include "Frame.h"
#include "LinkLock.h"
#include "Options.h"
#include "PtyDevice.h"
#include "Transmitter.h"
#include "UsbAdapter.h"

namespace sim {

class PtyServer {
public:
    struct Hooks {
        std::function<void(const RequestFrame&)> on_frame;  // every frame received, broken ones too
        std::function<void(const std::string&)> on_event;   // one event line
        // every answer a board owed: the board's address, the command it answers and the faults that struck it
        std::function<void(char, const std::string&, const AnswerFaults&)> on_answer;
    };

    PtyServer(const Options& options, Hooks hooks);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the first device (and the link); throws std::system_error.
    void OpenDevice();
    // Serves until Stop(). Run on one thread only.
    void Run();
    // From any thread.
    void Stop();
    void SetFaults(const FaultSettings& faults);
    std::string DevicePath() const;
    // How often the board has seen its port closed by someone who had sent
    // it something. From any thread.
    int PortCloses() const { return port_closes_; }

private:
    enum class Hangup { kNone, kPending, kDraining };

    void ServeOnce();
    void WaitInput(int timeout_ms);
    void ReadInput();
    void HandleFrames(std::vector<RequestFrame> frames);
    void Answer(char address, const std::string& command, const std::string& text);
    void Transmit(MonoTime now);
    std::optional<MonoTime> NextDeadline() const;  // a byte's on the line, or a burst's
    void NobodyThere();
    void HangUp(MonoTime now);
    void ComeBack();
    void Nap(std::chrono::milliseconds d);  // sleep, woken early by Stop()
    void SleepUntil(MonoTime t);
    void Emit(const std::string& line);

    const Options options_;
    Hooks hooks_;
    struct PlayedBoard {
        char address;
        BoardModel model;
    };
    std::vector<PlayedBoard> boards_;
    RequestParser parser_;
    Transmitter tx_;
    std::optional<LinkLock> link_lock_;  // taken before the link is made, let go after it is removed
    UsbAdapter usb_;                     // between the line and the device, with --usb-latency
    PtyDevice device_;

    mutable std::mutex mu_;  // guards plan_, hangup_armed_, frames_since_armed_, path_
    FaultPlan plan_;
    bool hangup_armed_ = true;  // a hang-up happens once for each setting of the faults
    int frames_since_armed_ = 0;
    std::string path_;

    Hangup hangup_ = Hangup::kNone;
    MonoTime drain_from_{};
    MonoTime drain_until_{};
    std::optional<MonoTime> return_at_;
    bool peer_present_ = false;
    std::atomic<int> port_closes_{0};

    std::atomic<bool> stopping_{false};
    int wake_[2] = {-1, -1};  // pipe: Stop() writes, the loop's waits watch the read end
};

}  // namespace sim
