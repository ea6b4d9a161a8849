// Who gives way on the shared line.
#include "serve/ShareSeats.h"

#include <map>

namespace serve {

Seating SeatFor(const std::string& peer, const std::vector<ShareSeat>& seats, const ShareCaps& caps)
{
    std::map<std::string, size_t> held;
    for (const ShareSeat& s : seats)
        ++held[s.peer];
    const bool peerFull = held[peer] >= caps.perPeer;
    if (!peerFull && seats.size() < caps.inAll)
        return {};
    // The candidate to go: among the peer's own when its cap is reached,
    // otherwise among those of the peer holding most; the quietest first.
    const ShareSeat* best = nullptr;
    for (const ShareSeat& s : seats) {
        if (s.inFlight || (peerFull && s.peer != peer))
            continue;
        if (!best)
            best = &s;
        else if (!peerFull && held[s.peer] != held[best->peer])
            best = held[s.peer] > held[best->peer] ? &s : best;
        else if (s.heardMicros < best->heardMicros)
            best = &s;
    }
    if (!best)
        return {false, std::nullopt};
    return {true, best->id};
}

}  // namespace serve
