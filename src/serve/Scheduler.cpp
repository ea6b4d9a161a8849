// The scheduler's queues and rules.
#include "serve/Scheduler.h"

namespace serve {

// Keeps the waiting requests in one first-in, first-out queue per door and counts what becomes of
// them. Admit fills the queues; TakeExpired and Next empty them, and each keeps waiting_ equal to
// the sum of the queue lengths. Next does not look at ages, so TakeExpired has to run before it.
const char* VerdictWord(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Exchanged:
        return "";
    case Verdict::Busy:
        return "busy";
    case Verdict::Expired:
        return "expired";
    case Verdict::Refused:
        return "refused";
    case Verdict::DeviceAway:
        return "device_gone";
    }
    return "";
}

Scheduler::Scheduler(size_t capacity, uint64_t maxWaitMicros)
    : capacity_(capacity)
    , maxWaitMicros_(maxWaitMicros)
{
}

DoorId Scheduler::AddDoor()
{
    // Both vectors grow together, since a DoorId indexes either one.
    queues_.emplace_back();
    counts_.emplace_back();
    return queues_.size() - 1;
}

bool Scheduler::Admit(LineRequest& request)
{
    // at() throws on an unknown door before queues_ is indexed unchecked.
    DoorCounts& c = counts_.at(request.door);
    ++c.received;
    auto& q = queues_[request.door];
    if (q.size() >= Share(request.door)) {
        ++c.busy;
        return false;
    }
    // The request is moved from only once admitted; after a false return the caller still holds it
    // whole.
    q.push_back(std::move(request));
    ++waiting_;
    return true;
}

size_t Scheduler::Share(DoorId door) const
{
    const size_t doors = queues_.size();
    // A capacity of 10 over 3 doors gives 4, 3 and 3. A door added later shrinks the shares.
    const size_t share = capacity_ / doors + (door < capacity_ % doors ? 1 : 0);
    return share > 0 ? share : 1;
}

std::vector<LineRequest> Scheduler::TakeExpired(uint64_t nowMicros)
{
    std::vector<LineRequest> expired;
    for (DoorId d = 0; d < queues_.size(); ++d) {
        auto& q = queues_[d];
        // Each queue is in the order of arrival, so its oldest are in front.
        while (!q.empty() && nowMicros - q.front().receivedMicros > maxWaitMicros_) {
            expired.push_back(std::move(q.front()));
            q.pop_front();
            --waiting_;
            ++counts_[d].expired;
        }
    }
    return expired;
}

std::optional<LineRequest> Scheduler::Next()
{
    for (size_t i = 0; i < queues_.size(); ++i) {
        const DoorId d = (nextDoor_ + i) % queues_.size();
        auto& q = queues_[d];
        if (q.empty())
            continue;
        LineRequest r = std::move(q.front());
        q.pop_front();
        --waiting_;
        ++counts_[d].sent;
        // The turn passes on from the door just served: with three doors, after door 1 the search
        // goes 2, 0, 1.
        nextDoor_ = (d + 1) % queues_.size();
        return r;
    }
    return std::nullopt;
}

void Scheduler::CountRefused(DoorId door)
{
    DoorCounts& c = counts_.at(door);
    ++c.received;
    ++c.refused;
}

}  // namespace serve
