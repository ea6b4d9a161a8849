// One door of the line's owner: the broker, the pages or the shared line.
// The owner waits on every door's descriptors in each of its waits (between
// rounds and inside every exchange's waits), so a door's clients are heard
// while an answer is awaited; a door hands requests in through
// LineOwner::Submit and learns of each round's end.
#pragma once
#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

namespace serve {

// The round that has just ended, as every door may show it.
struct RoundReport {
    uint64_t round = 0;
    struct Board {
        int address = 0;
        std::string stateJson;   // readings and link health, as the broker's state topic holds it
        std::string recentJson;  // "failures": [...], "commands": [...]
        bool available = false;
    };
    std::vector<Board> boards;
    std::string doorsJson;  // {"broker": {"received": N, ...}, ...}
};

class Door {
public:
    virtual ~Door() = default;
    // Appends the descriptors the owner waits on for this door.
    virtual void Watch(std::vector<pollfd>& fds) = 0;
    // After a wait: this door's descriptors, in the order Watch appended them.
    virtual void Ready(const pollfd* fds, size_t count) = 0;
    // A round has ended.
    virtual void RoundEnded(const RoundReport&) { }
    // Who is on the door now (the shared line's clients), for the pages.
    virtual std::vector<std::string> Clients() const { return {}; }
    // serve is ending.
    virtual void Close() { }
};

}  // namespace serve
