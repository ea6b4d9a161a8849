// The line's owner: one thread. Every wait of the line (the pause between
// rounds, the pause before a request, the answer waits) watches the doors'
// descriptors and the end signals too, as the window's waits run its event
// loop, so a request that comes while an answer is awaited is taken at once
// and goes out in the next free place between two queries.
#include "serve/LineOwner.h"

#include <poll.h>

#include <algorithm>

#include "platform/EndSignals.h"
#include "platform/Ticks.h"
#include "protocol/prik_232.h"
#include "support/TerminalText.h"
#include "words/Json.h"

namespace serve {
namespace {

// The pause between rounds, as the window's timer between ticks.
constexpr uint32_t RoundPauseMs = 100;

}  // namespace

LineOwner::LineOwner(BoardLink& link, const OwnerSettings& settings, std::function<void(const std::string&)> log)
    : link_(link)
    , settings_(settings)
    , log_(std::move(log))
    , scheduler_(settings.capacity, settings.maxWaitMicros)
{
    const uint64_t now = platform::GetMicros();
    for (int a : settings_.addresses)
        boards_.push_back(std::make_unique<ServedBoard>(a, settings_.offlineAfter, now));
}

LineOwner::~LineOwner() = default;

DoorId LineOwner::AddDoor(const std::string& name, Door* door)
{
    doors_.emplace_back(name, door);
    return scheduler_.AddDoor();
}

std::vector<int> LineOwner::Addresses() const
{
    std::vector<int> addresses;
    for (const auto& b : boards_)
        addresses.push_back(b->Address());
    return addresses;
}

void LineOwner::Log(const std::string& line) const
{
    if (log_)
        log_(line);
}

ServedBoard* LineOwner::BoardAt(int address)
{
    for (auto& b : boards_)
        if (b->Address() == address)
            return b.get();
    return nullptr;
}

void LineOwner::Submit(LineRequest r)
{
    auto refuse = [&](Verdict verdict, const std::string& reason) {
        scheduler_.CountRefused(r.door);
        Finish(r, {verdict, {}, reason});
    };
    if (!r.command)
        return refuse(Verdict::Refused, r.refusal);
    if (!BoardAt(r.address))
        return refuse(Verdict::Refused, "no board at address " + std::to_string(r.address) + " on this line");
    if (link_.WaitingForDevice())
        return refuse(Verdict::DeviceAway, "the line's device is away; the command is not kept");
    if (!scheduler_.Admit(r))
        Finish(r, {Verdict::Busy, {},
                      std::to_string(scheduler_.Share(r.door)) + " requests of this door wait for the line already"});
}

// Every request ends here: the log, the board's recent commands, the door.
void LineOwner::Finish(const LineRequest& r, const LineOutcome& outcome)
{
    const bool query = r.command && r.command->Query();
    const bool exchanged = outcome.verdict == Verdict::Exchanged;
    if (!(query && exchanged)) {
        const std::string word = exchanged ? (outcome.exchange.result.Answered()
                                                     ? std::string("answered")
                                                     : ReasonLabel(outcome.exchange.result.outcome))
                                           : VerdictWord(outcome.verdict);
        const std::string by = r.who.empty() ? "" : " by " + TerminalText(r.who);
        // The request's words came from outside: a line end in them must not
        // make a line of the log of its own.
        const std::string name = TerminalText(r.name);
        Log("Command " + name + " to board " + std::to_string(r.address) + by + ": " + word
            + (outcome.reason.empty() ? "" : " (" + outcome.reason + ")"));
        if (ServedBoard* board = BoardAt(r.address))
            board->NoteCommand(name + by + ": " + word);
    }
    if (r.done)
        r.done(r, outcome);
}

void LineOwner::AnswerExpired()
{
    for (const LineRequest& r : scheduler_.TakeExpired(platform::GetMicros()))
        Finish(r, {Verdict::Expired, {},
                      "waited longer than " + std::to_string(settings_.maxWaitMicros / 1000) + " ms for the line"});
}

// At most one waiting request, between two queries.
void LineOwner::RunOneWaiting()
{
    AnswerExpired();
    std::optional<LineRequest> r = scheduler_.Next();
    if (!r)
        return;
    ServedBoard* board = BoardAt(r->address);
    const Board::Exchange x = Board::RunExchange(link_, *r->command, r->payload, board->AddressChar());
    board->Count(*r->command, x, platform::GetMicros());
    Finish(*r, {Verdict::Exchanged, x, ""});
}

void LineOwner::Round()
{
    ++rounds_;
    link_.Recover();
    for (auto& board : boards_)
        for (const words::Query query : settings_.queries) {
            RunOneWaiting();
            if (ended_)
                return;
            const auto x = Board::RunExchange(link_, Board::CommandOf(query), {}, board->AddressChar());
            board->Take(query, x, platform::GetMicros());
        }
    const bool up = !link_.WaitingForDevice();
    for (auto& board : boards_)
        board->EndRound(up, platform::GetMicros());
}

RoundReport LineOwner::Report() const
{
    RoundReport report;
    report.round = rounds_;
    const uint64_t now = platform::GetMicros();
    for (const auto& b : boards_)
        report.boards.push_back({b->Address(), b->StateJson(now), b->RecentJson(), b->Available()});
    std::vector<std::pair<std::string, std::string>> doors;
    const auto& counts = scheduler_.Counts();
    for (size_t d = 0; d < doors_.size(); ++d) {
        const DoorCounts& c = counts[d];
        std::vector<std::string> clients;
        for (const std::string& name : doors_[d].second->Clients())
            clients.push_back(words::JsonName(name));
        doors.emplace_back(doors_[d].first,
            words::JsonObject({{"received", std::to_string(c.received)}, {"sent", std::to_string(c.sent)},
                {"busy", std::to_string(c.busy)}, {"expired", std::to_string(c.expired)},
                {"refused", std::to_string(c.refused)}, {"clients", words::JsonArray(clients)}}));
    }
    report.doorsJson = words::JsonObject(doors);
    return report;
}

void LineOwner::Run()
{
    signals_ = platform::CatchEndSignals();
    platform::SetEventPump(this);
    while (!ended_) {
        Round();
        const RoundReport report = Report();
        for (auto& [name, door] : doors_)
            door->RoundEnded(report);
        // The pause runs from the end of the round, as the window's timer
        // is switched on again at the end of its tick; a request that comes
        // meanwhile ends it, and goes out before the next round's first query.
        const uint64_t due = platform::GetMicros() + uint64_t(RoundPauseMs) * 1000;
        for (uint64_t now = platform::GetMicros(); !ended_ && scheduler_.Waiting() == 0 && now < due;
             now = platform::GetMicros())
            Wait(-1, int64_t(due - now));
    }
    for (auto& [name, door] : doors_)
        door->Close();
    platform::SetEventPump(nullptr);
    platform::StopCatchingEndSignals();
}

void LineOwner::ProcessPending() { Wait(-1, 0); }

bool LineOwner::WaitForEvents(int fd, uint32_t ms) { return Wait(fd, int64_t(ms) * 1000); }

bool LineOwner::WaitForEventsMicros(int fd, uint32_t us) { return Wait(fd, us); }

// Waits for the line's descriptor (or none: -1), the end signals and the
// doors; true when the line's descriptor has input.
bool LineOwner::Wait(int fd, int64_t micros)
{
    // Made again at every wait (a door's descriptors come and go), in
    // vectors that keep their room: a wait allocates nothing.
    std::vector<pollfd>& p = pollFds_;
    std::vector<size_t>& firsts = doorFirsts_;
    p.assign({{fd, POLLIN, 0}, {signals_, POLLIN, 0}});
    firsts.clear();
    for (auto& [name, door] : doors_) {
        firsts.push_back(p.size());
        door->Watch(p);
    }
    const uint64_t start = platform::GetMicros();
    auto span = [](int64_t us) { return timespec{time_t(us / 1'000'000), long(us % 1'000'000) * 1000}; };
    timespec t = span(micros);
    int n = ::ppoll(p.data(), p.size(), &t, nullptr);
    // A device that hung up polls readable at once and for ever: the rest of
    // the time is waited for the doors and the signals alone, so that no
    // caller's loop spins (its reader learns of the hang-up when it reads).
    const bool others = std::any_of(p.begin() + 1, p.end(), [](const pollfd& q) { return q.revents != 0; });
    if (n > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !others) {
        p[0].fd = -1;
        t = span(std::max<int64_t>(0, micros - int64_t(platform::GetMicros() - start)));
        n = ::ppoll(p.data(), p.size(), &t, nullptr);
    }
    if (n > 0) {
        if (p[1].revents != 0 && platform::TakeEndSignal() != 0)
            ended_ = true;
        for (size_t d = 0; d < doors_.size(); ++d) {
            const size_t end = d + 1 < firsts.size() ? firsts[d + 1] : p.size();
            doors_[d].second->Ready(p.data() + firsts[d], end - firsts[d]);
        }
    }
    AnswerExpired();
    return n > 0 && p[0].fd >= 0 && (p[0].revents & POLLIN) != 0;
}

}  // namespace serve
