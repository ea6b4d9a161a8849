// The shared line's door: the board's own wire protocol on a Unix socket or
// a TCP port. A client writes request frames and reads answer frames, as on
// the serial line; nothing else is said. Every frame is checked whole by the
// frame code before it may go out; a malformed one gets no answer, as from a
// silent board, and three in a row close the connection. A frame begun must
// come whole within FrameDeadlineMs, or its bytes are dropped. The board's
// answer goes back to the client that asked, and to nobody else; a client's
// next frame waits, unread, until its first has ended. Connections are capped
// per peer and in all; at a cap the quietest client gives way (ShareSeats).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "serve/Door.h"
#include "serve/LineRequest.h"
#include "serve/ServeOptions.h"
#include "serve/ShareFramer.h"
#include "serve/ShareSeats.h"
#include "transport/ShareSocket.h"

namespace serve {

class LineOwner;

class ShareDoor : public Door {
public:
    // device: the line's device, whose group the Unix sockets get.
    ShareDoor(LineOwner& owner, const ServeOptions& s, const std::string& device,
        std::function<void(const std::string&)> complain);
    ~ShareDoor() override;

    // Opens every listener asked for; false, said, when one cannot be opened.
    bool Start();

    void Watch(std::vector<pollfd>& fds) override;
    void Ready(const pollfd* fds, size_t count) override;
    std::vector<std::string> Clients() const override;
    void Close() override;

    static constexpr int MalformedInARow = 3;
    static constexpr size_t InputMax = 4096;   // past this a client's socket is not read
    static constexpr size_t OutputMax = 4096;  // answers a client has not taken; past this it is dropped
    static constexpr ShareCaps Caps{16, 64};  // clients per peer, and in all
    static constexpr uint64_t FrameDeadlineMs = 1000;  // five times a frame's time at 9600 bit/s

private:
    struct Client {
        int fd = -1;
        std::string name;
        std::string peer;
        ShareFramer framer;  // bytes received and not yet framed
        std::string out;     // answers not yet taken by the socket
        uint64_t heardMicros = 0;    // its last byte, or its connection
        uint64_t partialMicros = 0;  // since when a frame begun waits for its rest; 0: none
        bool inFlight = false;
        bool submitting = false;  // inside Submit: an answer now must not frame the next
        int malformed = 0;        // in a row
        std::string gone;         // why it is to be closed; empty while it stays
    };

    void AcceptFrom(platform::ShareListener& listener);
    // Room for a newcomer: false when it must be turned away.
    bool Seat(const platform::ShareClient& newcomer);
    void Receive(uint64_t id);
    // Frames what waits in the client's buffer and hands it on, one at a time.
    void TakeFrames(uint64_t id);
    void Malformed(uint64_t id, const std::string& why);
    void Answered(uint64_t id, const LineRequest& request, const LineOutcome& outcome);
    void Send(uint64_t id, const std::string& bytes);
    void Drop(uint64_t id, const std::string& why);
    // Drops the frames that did not come whole in time, and forgets the
    // clients that are gone.
    void Sweep();

    LineOwner& owner_;
    const ServeOptions& s_;
    const std::string device_;
    std::function<void(const std::string&)> complain_;
    size_t door_ = 0;
    std::vector<std::unique_ptr<platform::ShareListener>> listeners_;
    std::map<uint64_t, Client> clients_;
    uint64_t nextId_ = 1;
    uint64_t closedMalformed_ = 0;  // connections closed for malformed frames
    uint64_t latePartials_ = 0;     // frames begun and not whole in time
    uint64_t gaveWay_ = 0;          // clients closed for a newcomer at a cap
    // What Watch appended, in order: a listener (its index) or a client (its id).
    struct Watched {
        bool listener;
        uint64_t key;
    };
    std::vector<Watched> watched_;
};

}  // namespace serve
