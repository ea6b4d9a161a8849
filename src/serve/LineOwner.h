// The line's owner: the rounds that poll every board of the line, and one
// scheduler of everything else that waits for the line. Its doors (the
// broker, the pages, the shared line) hand requests in; it knows nothing of
// how they came.
//
// The scheduler's rules:
//   fair     between two standing queries at most one waiting request goes
//            out, taken from the doors in turn; so under any load each
//            board's polling keeps at least half its rate;
//   bounded  at most `capacity` requests wait, each door its own share of
//            them; past its share a door's request is refused at once as
//            busy, on its own door, so one door's flood refuses no other's;
//   fresh    a request that has waited longer than `maxWait` is answered
//            expired and never sent.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Events.h"
#include "serve/Door.h"
#include "serve/LineRequest.h"
#include "serve/Scheduler.h"
#include "serve/ServeBoards.h"
#include "words/CommandWords.h"

class BoardLink;

namespace serve {

struct OwnerSettings {
    std::vector<int> addresses;          // the boards of the line
    std::vector<words::Query> queries;   // what each round asks each board
    int offlineAfter = 3;                // rounds without an answer before a board is offline
    size_t capacity = 32;                // requests that may wait at once
    uint64_t maxWaitMicros = 2'000'000;  // the longest a request may wait
};

class LineOwner : public platform::EventPump {
public:
    // log writes a line of serve's log (may be empty).
    LineOwner(BoardLink& link, const OwnerSettings& settings, std::function<void(const std::string&)> log);
    ~LineOwner() override;

    // A door, in the order they are asked in turn; the door outlives the owner's Run.
    DoorId AddDoor(const std::string& name, Door* door);
    // A request: refused at once (no board at its address, no command, the
    // device away, the wait full), or kept until its turn; its `done` is
    // called once, maybe before Submit returns.
    void Submit(LineRequest request);

    // Rounds until End() or a signal of the session's end; each round's end
    // is told to every door.
    void Run();
    void End() { ended_ = true; }
    bool Ended() const { return ended_; }

    // The boards' addresses, in the order they are polled.
    std::vector<int> Addresses() const;
    const std::vector<DoorCounts>& Counts() const { return scheduler_.Counts(); }
    void Log(const std::string& line) const;

    // platform::EventPump: the doors are heard in every wait of the line.
    void ProcessPending() override;
    bool WaitForEvents(int fd, uint32_t ms) override;
    bool WaitForEventsMicros(int fd, uint32_t us) override;

private:
    void Round();
    void RunOneWaiting();
    void AnswerExpired();
    void Finish(const LineRequest& r, const LineOutcome& outcome);
    bool Wait(int fd, int64_t micros);
    RoundReport Report() const;
    ServedBoard* BoardAt(int address);

    BoardLink& link_;
    const OwnerSettings settings_;
    std::function<void(const std::string&)> log_;
    std::vector<std::unique_ptr<ServedBoard>> boards_;
    std::vector<std::pair<std::string, Door*>> doors_;
    Scheduler scheduler_;
    std::vector<pollfd> pollFds_;    // the last wait's descriptors
    std::vector<size_t> doorFirsts_;  // where each door's begin among them
    uint64_t rounds_ = 0;
    int signals_ = -1;
    bool ended_ = false;
};

}  // namespace serve
