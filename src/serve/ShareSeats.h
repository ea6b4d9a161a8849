// Who may stay on the shared line when another client comes. Connections
// are capped per peer (a Unix client's user, a TCP client's address) and in
// all; when a cap is reached, the client that has been quiet longest gives
// way to the newcomer, so that connections held open and silent never lock
// out a tool that comes to ask. A client whose frame is on the line is never
// the one to go.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace serve {

struct ShareSeat {
    uint64_t id = 0;
    std::string peer;
    uint64_t heardMicros = 0;  // its last byte, or its connection
    bool inFlight = false;     // a frame of its is waiting or on the line
};

struct ShareCaps {
    size_t perPeer = 16;
    size_t inAll = 64;
};

struct Seating {
    bool admit = true;
    std::optional<uint64_t> givesWay;  // the seat to close for the newcomer
};

// At the cap of the newcomer's peer, that peer's quietest client gives way;
// at the cap in all, the quietest client of the peer that holds the most.
// Refused only when every client that could go has a frame on the line.
Seating SeatFor(const std::string& peer, const std::vector<ShareSeat>& seats, const ShareCaps& caps);

}  // namespace serve
