// The requests that wait for the line, one queue per door, and the rules by
// which they are let in and go out: each door may keep its own share of
// `capacity` waiting, so that a flood at one door is refused there and never
// takes another door's place; they go out from the doors in turn, none after
// it has waited `maxWait`. Plain values, no clock of its own: the caller says
// what time it is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "serve/LineRequest.h"

namespace serve {

class Scheduler {
public:
    Scheduler(size_t capacity, uint64_t maxWaitMicros);

    // A new door with its own queue; its id is its place in Counts().
    DoorId AddDoor();
    // Keeps the request until its turn; false when its door's share of the
    // wait is full (the request is then the caller's to answer busy, and is
    // counted so).
    bool Admit(LineRequest& request);
    // How many of a door's requests may wait at once: capacity split evenly
    // between the doors (the first ones take what is left over), at least one.
    size_t Share(DoorId door) const;
    // The requests that have waited longer than maxWait at `now`, taken out
    // and counted expired, oldest first.
    std::vector<LineRequest> TakeExpired(uint64_t nowMicros);
    // The next request to go out, from the door after the last one served
    // that has one waiting (none has waited longer than maxWait: take the
    // expired ones first); counted as sent.
    std::optional<LineRequest> Next();
    // A request a door handed in that was refused before it could wait.
    void CountRefused(DoorId door);

    size_t Waiting() const { return waiting_; }
    const std::vector<DoorCounts>& Counts() const { return counts_; }

private:
    size_t capacity_;
    uint64_t maxWaitMicros_;
    std::vector<std::deque<LineRequest>> queues_;
    std::vector<DoorCounts> counts_;
    size_t waiting_ = 0;
    DoorId nextDoor_ = 0;
};

}  // namespace serve
