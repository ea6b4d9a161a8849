#include "PtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace sim {
namespace {

using namespace std::chrono_literals;

constexpr auto kAbsentNap = 5ms;     // between looks while nobody has the port open
constexpr auto kSpinWindow = 3ms;    // closer than this, sleep to the byte's deadline exactly
constexpr auto kDrainSettle = 50ms;  // the kernel moves written bytes to the slave's queue a little later
constexpr auto kDrainLimit = 300ms;  // how long a hang-up waits for the last answer to be read
constexpr int kNoiseBaudWithoutPacing = 9600;

int MsUntil(MonoTime t, MonoTime now)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count();
    return ms < 0 ? 0 : ms > 1000 ? 1000 : static_cast<int>(ms);
}

}  // namespace

PtyServer::PtyServer(const Options& options, Hooks hooks)
    : options_(options)
    , hooks_(std::move(hooks))
    , usb_(std::chrono::milliseconds(options.usb_latency_ms))
    , plan_(options.faults, options.seed)
{
    for (const char address : options_.AddressChars()) {
        boards_.push_back({address, BoardAt(address - '0', options_.seed)});
        if (options_.steady)
            boards_.back().model.HoldReadings();
    }
    if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
}

PtyServer::~PtyServer()
{
    device_.Close();
    if (link_lock_)  // the link is ours only when we hold its lock
        RemoveLink(options_.link);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void PtyServer::OpenDevice()
{
    if (!options_.link.empty())
        link_lock_.emplace(options_.link);
    device_.Open();
    if (!options_.link.empty())
        PointLink(options_.link, device_.SlavePath());
    std::lock_guard lock(mu_);
    path_ = device_.SlavePath();
}

std::string PtyServer::DevicePath() const
{
    std::lock_guard lock(mu_);
    return path_;
}

void PtyServer::SetFaults(const FaultSettings& faults)
{
    std::lock_guard lock(mu_);
    plan_ = FaultPlan(faults, options_.seed);
    hangup_armed_ = true;
    frames_since_armed_ = 0;
}

void PtyServer::Stop()
{
    stopping_ = true;
    const char c = 0;
    [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
}

void PtyServer::Emit(const std::string& line)
{
    if (hooks_.on_event)
        hooks_.on_event(line);
}

void PtyServer::Nap(std::chrono::milliseconds d)
{
    pollfd p{wake_[0], POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(d.count()));
}

void PtyServer::SleepUntil(MonoTime t)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) { }
}

void PtyServer::Run()
{
    while (!stopping_)
        ServeOnce();
}

void PtyServer::ServeOnce()
{
    const MonoTime now = MonoClock::now();

    if (!device_.IsOpen()) {  // hung up
        if (return_at_ && now >= *return_at_) {
            ComeBack();
        } else {
            Nap(return_at_ ? std::chrono::milliseconds(MsUntil(*return_at_, now) + 1) : 1000ms);
        }
        return;
    }

    if (hangup_ == Hangup::kPending && tx_.Empty() && !usb_.NextRelease()) {
        hangup_ = Hangup::kDraining;
        drain_from_ = now + kDrainSettle;
        drain_until_ = now + kDrainLimit;
    }
    if (hangup_ == Hangup::kDraining) {
        // Let the console read the last answer before the line goes dead.
        // -1 (the queue cannot be looked at) waits for the limit.
        if (!peer_present_ || now >= drain_until_ || (now >= drain_from_ && device_.UnreadBySlave() == 0)) {
            HangUp(now);
        } else {
            WaitInput(static_cast<int>(kAbsentNap.count()));
        }
        return;
    }

    const auto next = NextDeadline();
    if (next && *next <= now) {
        Transmit(now);
        return;
    }
    if (next && *next - now <= kSpinWindow) {
        WaitInput(0);  // take in what has come, then sleep to the byte's deadline
        if (NextDeadline())
            SleepUntil(*next);
        return;
    }
    WaitInput(next ? MsUntil(*next - kSpinWindow + 1ms, now) : -1);
}

void PtyServer::WaitInput(int timeout_ms)
{
    pollfd fds[2] = {{device_.MasterFd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) < 0)
        return;  // EINTR: go round again
    if (fds[1].revents & POLLIN) {
        char buf[64];
        while (::read(wake_[0], buf, sizeof buf) > 0) { }
    }
    if (fds[0].revents & POLLIN)
        ReadInput();
    if (device_.IsOpen() && (fds[0].revents & (POLLHUP | POLLERR))) {
        // No slave open: nobody there. POLLHUP stays up until someone opens the
        // port, so poll would return at once; nap instead of spinning.
        NobodyThere();
        Nap(kAbsentNap);
    }
}

void PtyServer::ReadInput()
{
    std::uint8_t buf[512];
    for (;;) {
        const ssize_t n = ::read(device_.MasterFd(), buf, sizeof buf);
        if (n > 0) {
            peer_present_ = true;
            HandleFrames(parser_.Feed(buf, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO)
            NobodyThere();
        return;  // EAGAIN: all read
    }
}

void PtyServer::NobodyThere()
{
    if (peer_present_)
        ++port_closes_;
    peer_present_ = false;
    tx_.Clear();  // an answer nobody waits for would greet the next opener
    usb_.Clear();
    HandleFrames(parser_.Flush());
}

void PtyServer::HandleFrames(std::vector<RequestFrame> frames)
{
    for (const RequestFrame& f : frames) {
        if (hooks_.on_frame)
            hooks_.on_frame(f);
        if (!f.complete)
            continue;
        bool hang_up_now = false;
        {
            std::lock_guard lock(mu_);
            ++frames_since_armed_;
            const int limit = plan_.Settings().hangup_after;
            hang_up_now = hangup_armed_ && limit > 0 && frames_since_armed_ >= limit && hangup_ == Hangup::kNone;
            if (hang_up_now)
                hangup_armed_ = false;
        }
        // Once a hang-up is on its way the boards take nothing more in.
        const bool answering = hangup_ == Hangup::kNone;
        const auto board = std::find_if(
            boards_.begin(), boards_.end(), [&](const PlayedBoard& b) { return b.address == f.address; });
        if (answering && f.checksum_ok && board != boards_.end()) {
            Reply r = board->model.Handle(f.text);
            // With one board the lines stay as they always were: scripts read them.
            const std::string prefix
                = boards_.size() > 1 ? std::string("board ") + board->address + ": " : std::string();
            for (const auto& e : r.events)
                Emit(prefix + e);
            if (r.answer)
                Answer(board->address, f.text, *r.answer);
        }
        if (hang_up_now)
            hangup_ = Hangup::kPending;
    }
}

void PtyServer::Answer(char address, const std::string& command, const std::string& text)
{
    AnswerFaults faults;
    Bytes frame;
    FaultSettings settings;
    {
        std::lock_guard lock(mu_);
        faults = plan_.Draw();
        settings = plan_.Settings();
        if (!faults.no_answer)
            frame = ShapeAnswer(address, text, faults, settings, plan_.Rng());
    }
    if (hooks_.on_answer)
        hooks_.on_answer(address, command, faults);
    if (faults.no_answer)
        return;
    MonoTime ready = MonoClock::now() + std::chrono::milliseconds(options_.turnaround_ms);
    if (faults.late)
        ready += std::chrono::milliseconds(settings.late_ms);
    if (faults.noise) {
        const int baud = options_.baud > 0 ? options_.baud : kNoiseBaudWithoutPacing;
        const auto count = static_cast<std::size_t>(static_cast<std::int64_t>(settings.noise_ms) * baud / 10'000);
        Bytes noise;
        {
            std::lock_guard lock(mu_);
            noise = StrayBytes(count, plan_.Rng());
        }
        tx_.Queue(std::move(noise), ready, baud);
    }
    tx_.Queue(std::move(frame), ready, options_.baud);
}

std::optional<MonoTime> PtyServer::NextDeadline() const
{
    const auto byte = tx_.NextDeadline();
    const auto burst = usb_.NextRelease();
    if (byte && burst)
        return std::min(*byte, *burst);
    return byte ? byte : burst;
}

void PtyServer::Transmit(MonoTime now)
{
    const Bytes due = usb_.Pass(tx_.TakeDue(now), now);
    std::size_t off = 0;
    while (off < due.size()) {
        const ssize_t n = ::write(device_.MasterFd(), due.data() + off, due.size() - off);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EIO) {
            NobodyThere();
            return;
        } else {
            return;  // EAGAIN: the console's input queue is full; the rest is lost, as on a real line
        }
    }
}

void PtyServer::HangUp(MonoTime now)
{
    tx_.Clear();
    usb_.Clear();
    HandleFrames(parser_.Flush());
    device_.Close();
    if (link_lock_)  // the link is ours only when we hold its lock
        RemoveLink(options_.link);
    hangup_ = Hangup::kNone;
    peer_present_ = false;
    {
        std::lock_guard lock(mu_);
        if (plan_.Settings().return_after_ms >= 0) {
            return_at_ = now + std::chrono::milliseconds(plan_.Settings().return_after_ms);
        } else {
            return_at_.reset();
        }
    }
    Emit("hangup");
}

void PtyServer::ComeBack()
{
    return_at_.reset();
    try {
        device_.Open();
        if (!options_.link.empty())
            PointLink(options_.link, device_.SlavePath());
    } catch (const std::system_error& e) {
        Emit(std::string("device failed: ") + e.what());
        return;
    }
    parser_ = RequestParser{};
    {
        std::lock_guard lock(mu_);
        path_ = device_.SlavePath();
    }
    Emit("device " + device_.SlavePath());
}

}  // namespace sim
