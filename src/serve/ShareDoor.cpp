// The shared line's door.
#include "serve/ShareDoor.h"

#include <cerrno>

#include "platform/Ticks.h"
#include "protocol/Frames.h"
#include "serve/LineOwner.h"
#include "support/TerminalText.h"

namespace serve {

ShareDoor::ShareDoor(LineOwner& owner, const ServeOptions& s, const std::string& device,
    std::function<void(const std::string&)> complain)
    : owner_(owner)
    , s_(s)
    , device_(device)
    , complain_(std::move(complain))
{
    // The id the owner returns is put on each request in TakeFrames.
    door_ = owner_.AddDoor("share", this);
}

ShareDoor::~ShareDoor() { Close(); }

bool ShareDoor::Start()
{
    if (!s_.sharePaths.empty()) {
        // The group is needed for local sockets only, so a line shared on TCP alone does not look
        // it up.
        const auto group = platform::LineGroup(device_);
        if (!group) {
            complain_("the shared line cannot be opened: the device's group: " + group.Reason());
            return false;
        }
        for (const std::string& path : s_.sharePaths) {
            auto listener = platform::ShareListener::Local(path, *group);
            if (!listener) {
                complain_("the shared line cannot be opened: " + TerminalText(listener.Reason()));
                // Listeners opened before a failure stay in listeners_ until Close.
                return false;
            }
            listeners_.push_back(std::move(*listener));
            complain_("sharing the line at " + TerminalText(path));
        }
    }
    for (const auto& [host, port] : s_.shareTcp) {
        auto listener = platform::ShareListener::Tcp(host, port);
        if (!listener) {
            complain_("the shared line cannot be opened: " + listener.Reason());
            return false;
        }
        // The text is taken before the listener is moved into listeners_, since it is still needed
        // for the messages after that.
        const std::string where = (*listener)->Where();
        listeners_.push_back(std::move(*listener));
        complain_("sharing the line at tcp://" + where);
        if (!LoopbackAddress(host)) {
            const std::string warning = "warning: the shared line listens on " + where
                + ", beyond this machine: anyone who reaches it may send the boards any command";
            complain_(warning);
            owner_.Log(warning);
        }
    }
    return true;
}

void ShareDoor::Watch(std::vector<pollfd>& fds)
{
    // Sweeping first forgets the dropped clients, whose descriptor is -1, and applies the frame
    // deadlines at each wait.
    Sweep();
    // Entry k of watched_ describes the k-th descriptor added here, so Ready must be given the
    // results from the first of them on, in the same order. The key is an index for a listener and
    // an id for a client.
    watched_.clear();
    for (size_t i = 0; i < listeners_.size(); ++i) {
        fds.push_back({listeners_[i]->Fd(), POLLIN, 0});
        watched_.push_back({true, i});
    }
    for (const auto& [id, c] : clients_) {
        // A client whose buffer is full is not read until its frames are
        // taken; its hang-up is still heard.
        const short events = short((c.framer.Pending() < InputMax ? POLLIN : 0) | (c.out.empty() ? 0 : POLLOUT));
        fds.push_back({c.fd, events, 0});
        watched_.push_back({false, id});
    }
}

void ShareDoor::Ready(const pollfd* fds, size_t count)
{
    // The loop works on a copy, so that a change to watched_ while the handlers run cannot shift
    // which entry a result belongs to.
    const std::vector<Watched> watched = watched_;
    for (size_t k = 0; k < count && k < watched.size(); ++k) {
        const short revents = fds[k].revents;
        if (revents == 0)
            continue;
        if (watched[k].listener) {
            AcceptFrom(*listeners_[watched[k].key]);
            continue;
        }
        const uint64_t id = watched[k].key;
        // Bytes are read before a hang-up is acted on, so that frames sent just before the client
        // closed are still taken.
        if (revents & POLLIN)
            Receive(id);
        else if (revents & (POLLHUP | POLLERR | POLLNVAL))
            Drop(id, "its connection ended");
        // Sending nothing new pushes out what waits in the client's buffer. If the client was
        // dropped just above, Send returns at once.
        if (revents & POLLOUT)
            Send(id, {});
    }
}

void ShareDoor::AcceptFrom(platform::ShareListener& listener)
{
    // The backlog is bounded; each wait takes what has come since the last.
    for (;;) {
        auto client = listener.Accept();
        if (!client)
            return;
        if (!Seat(*client)) {
            owner_.Log("Shared line: " + TerminalText(client->name) + " turned away: every client that could give way"
                + " has a frame on the line");
            // No Client entry was made for this connection, so nothing else here would close its
            // descriptor.
            platform::CloseClient(client->fd);
            continue;
        }
        // Ids count up and are not used again, so a late outcome for a client that left cannot
        // reach a newer one.
        const uint64_t id = nextId_++;
        Client& c = clients_[id];
        c.fd = client->fd;
        c.name = client->name;
        c.peer = client->peer;
        // Connecting counts as being heard; otherwise a newcomer would look like the quietest
        // client of all.
        c.heardMicros = platform::GetMicros();
        owner_.Log("Shared line: " + TerminalText(client->name) + " connected");
    }
}

bool ShareDoor::Seat(const platform::ShareClient& newcomer)
{
    // Dropped clients that are not yet swept hold no seat. SeatFor also learns who has a request
    // in flight and when each was last heard.
    std::vector<ShareSeat> seats;
    for (const auto& [id, c] : clients_)
        if (c.gone.empty())
            seats.push_back({id, c.peer, c.heardMicros, c.inFlight});
    const Seating seating = SeatFor(newcomer.peer, seats, Caps);
    if (seating.givesWay) {
        const Client& quiet = clients_.at(*seating.givesWay);
        const uint64_t quietMs = (platform::GetMicros() - quiet.heardMicros) / 1000;
        ++gaveWay_;
        owner_.Log("Shared line: " + TerminalText(quiet.name) + ", quiet for " + std::to_string(quietMs)
            + " ms, gave way to " + TerminalText(newcomer.name) + " (at most " + std::to_string(Caps.perPeer)
            + " clients per peer and " + std::to_string(Caps.inAll) + " in all; " + std::to_string(gaveWay_)
            + " gave way so since the start)");
        // The reason is empty because the line above has already logged the departure.
        Drop(*seating.givesWay, "");
    }
    return seating.admit;
}

void ShareDoor::Receive(uint64_t id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end() || !it->second.gone.empty())
        return;
    Client& c = it->second;
    // The size asked for is the room left, but at least one byte. With an InputMax of 100 and 30
    // bytes pending it is 70, and with 100 pending it is 1, because an empty result is read below
    // as the end of the connection.
    const auto bytes = platform::ReceiveSome(c.fd, InputMax - std::min(InputMax - 1, c.framer.Pending()));
    if (!bytes) {
        // These two errors mean only that nothing could be read this time; the client stays and
        // the next wait tries again.
        if (bytes.Error() != EAGAIN && bytes.Error() != EINTR)
            Drop(id, "its connection broke: " + bytes.Reason());
        return;
    }
    if (bytes->empty())
        return Drop(id, "it closed the connection");
    c.heardMicros = platform::GetMicros();
    c.framer.Add(*bytes);
    TakeFrames(id);
}

// Frames what waits in the client's buffer and hands each on, one at a time.
void ShareDoor::TakeFrames(uint64_t id)
{
    for (;;) {
        // The client is looked up anew on each pass, since handling the last frame may have
        // dropped it. A request in flight ends the loop; later frames stay in the framer until
        // Answered calls again, so a client's answers come in the order of its frames.
        const auto it = clients_.find(id);
        if (it == clients_.end())
            return;
        Client& c = it->second;
        if (!c.gone.empty() || c.inFlight)
            return;
        const ShareFramer::Step step = c.framer.Next();
        if (step.kind == ShareFramer::Step::More) {
            // A frame's deadline runs from when it is the one being read.
            if (c.framer.Pending() == 0)
                c.partialMicros = 0;
            else if (c.partialMicros == 0)
                c.partialMicros = platform::GetMicros();
            return;
        }
        // This frame is finished, so the bytes behind it get a deadline of their own.
        c.partialMicros = 0;
        if (step.kind == ShareFramer::Step::Dropped) {
            Malformed(id, step.why);
            continue;
        }
        const std::string& frame = step.frame;
        const Board::RequestRead read = Board::ReadRequestFrame(frame);
        if (!read.command) {
            Malformed(id, read.refusal);
            continue;
        }
        // Only malformed frames in a row count: after two bad frames, a good one and another bad
        // one, the count is 1.
        c.malformed = 0;
        LineRequest r;
        r.door = door_;
        r.address = read.address - '0';
        r.command = read.command;
        r.payload = read.payload;
        // The name leaves out the first two and the last two characters, so a frame of nine
        // characters gives the middle five.
        r.name = frame.substr(2, frame.size() - 4);
        r.who = c.name;
        r.receivedMicros = platform::GetMicros();
        // The callback holds the id and not the client, which may be forgotten before the outcome
        // comes.
        r.done = [this, id](const LineRequest& request, const LineOutcome& outcome) { Answered(id, request, outcome); };
        // Both flags are set before Submit because the outcome may come while Submit still runs.
        // Then submitting keeps Answered from calling TakeFrames inside itself, and this loop goes
        // on with the next frame.
        c.inFlight = true;
        c.submitting = true;
        owner_.Submit(std::move(r));
        if (const auto still = clients_.find(id); still != clients_.end())
            still->second.submitting = false;
    }
}

void ShareDoor::Malformed(uint64_t id, const std::string& why)
{
    Client& c = clients_.at(id);
    if (++c.malformed < MalformedInARow)
        return;
    ++closedMalformed_;
    owner_.Log("Shared line: closed the connection of " + TerminalText(c.name) + " after "
        + std::to_string(MalformedInARow) + " malformed frames in a row, the last: " + why + " ("
        + std::to_string(closedMalformed_) + " closed so since the start)");
    Drop(id, "");
}

// A request has ended: the board's answer goes back to the client that
// asked, if it is still there; anything else is answered with silence.
void ShareDoor::Answered(uint64_t id, const LineRequest& request, const LineOutcome& outcome)
{
    const auto it = clients_.find(id);
    if (it == clients_.end() || !it->second.gone.empty())
        return;
    // This must be cleared before TakeFrames, which does nothing while a request is in flight.
    it->second.inFlight = false;
    if (outcome.verdict == Verdict::Exchanged && outcome.exchange.result.Answered())
        Send(id, Board::AnswerFrame(char('0' + request.address), outcome.exchange.answer));
    // The iterator is still good even if Send dropped the client, because Drop marks the entry and
    // does not erase it.
    if (!it->second.submitting)
        TakeFrames(id);
}

void ShareDoor::Send(uint64_t id, const std::string& bytes)
{
    const auto it = clients_.find(id);
    if (it == clients_.end() || !it->second.gone.empty())
        return;
    Client& c = it->second;
    c.out += bytes;
    while (!c.out.empty()) {
        const auto sent = platform::SendSome(c.fd, c.out);
        if (!sent)
            return Drop(id, "its connection broke: " + sent.Reason());
        // The socket takes no more for now. The rest stays in c.out, and Watch asks for POLLOUT
        // until it has gone.
        if (*sent == 0)
            break;
        c.out.erase(0, *sent);
    }
    // The limit applies to what is left after sending, so a large answer that goes out at once
    // does not count against the client.
    if (c.out.size() > OutputMax)
        Drop(id, "it does not read its answers");
}

// The connection is closed now; the client is forgotten at the next wait,
// and an answer still due to it is dropped.
void ShareDoor::Drop(uint64_t id, const std::string& why)
{
    Client& c = clients_.at(id);
    if (!c.gone.empty())
        return;
    // A non-empty gone is the mark of a dropped client, so an empty reason is stored as "closed".
    // The first reason stays, and a second Drop does nothing.
    c.gone = why.empty() ? "closed" : why;
    platform::CloseClient(c.fd);
    c.fd = -1;
    if (!why.empty())
        owner_.Log("Shared line: " + TerminalText(c.name) + " left: " + why);
}

void ShareDoor::Sweep()
{
    const uint64_t now = platform::GetMicros();
    for (auto& [id, c] : clients_) {
        if (!c.gone.empty() || c.partialMicros == 0 || now - c.partialMicros < FrameDeadlineMs * 1000)
            continue;
        const size_t bytes = c.framer.DropPartial();
        c.partialMicros = 0;
        ++latePartials_;
        owner_.Log("Shared line: dropped the " + std::to_string(bytes) + " bytes of a frame of " + TerminalText(c.name)
            + " that did not come whole within " + std::to_string(FrameDeadlineMs) + " ms ("
            + std::to_string(latePartials_) + " dropped so since the start)");
        // A late frame counts as malformed and may drop the client. The entry stays in the map
        // until the loop below, so this iteration is not disturbed.
        Malformed(id, "a frame not whole within " + std::to_string(FrameDeadlineMs) + " ms");
    }
    for (auto it = clients_.begin(); it != clients_.end();)
        it = it->second.gone.empty() ? std::next(it) : clients_.erase(it);
}

std::vector<std::string> ShareDoor::Clients() const
{
    std::vector<std::string> names;
    for (const auto& [id, c] : clients_)
        if (c.gone.empty())
            names.push_back(c.name);
    return names;
}

void ShareDoor::Close()
{
    // Drop has already closed the descriptors of clients marked gone, so they are passed over;
    // closing such a number twice could hit another connection. A second Close finds both lists
    // empty.
    for (auto& [id, c] : clients_)
        if (c.gone.empty())
            platform::CloseClient(c.fd);
    clients_.clear();
    listeners_.clear();
}

}  // namespace serve
