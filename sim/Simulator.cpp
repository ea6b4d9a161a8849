/*
 * Runs a PtyServer on a thread of its own and gathers what it reports through three hooks: frames
 * go to the recorder, event lines and dealt answers to two bounded deques under mu_. Start opens
 * the record file, then the device, announces the path and only then launches the thread. Stop
 * ends the loop, joins the thread and destroys the server, while the collected data stays
 * readable.
 */
#include "Simulator.h"

#include <cerrno>
#include <system_error>

#include "PtyServer.h"

namespace sim {

// recorder_ reads the member options_, since the parameter has been moved from; this relies on
// options_ being declared first.
Simulator::Simulator(Options options)
    : options_(std::move(options))
    , recorder_(options_.AddressChars())
{
}

Simulator::~Simulator() { Stop(); }

void Simulator::OnEvent(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }

void Simulator::OnDeviceReady(std::function<void(const std::string&)> sink) { ready_sink_ = std::move(sink); }

void Simulator::Start()
{
    if (server_)
        return;
    if (!options_.record.empty() && !recorder_.OpenFile(options_.record)) {
        throw std::system_error(errno, std::generic_category(), "record file " + options_.record);
    }
    // Held locally until the device is open: if OpenDevice throws, server_ stays null and Start
    // can be tried again.
    auto server = std::make_unique<PtyServer>(options_,
        PtyServer::Hooks{[this](const RequestFrame& f) { recorder_.Add(f); },
            [this](const std::string& e) { AddEvent(e); },
            [this](char address, const std::string& command, const AnswerFaults& faults) {
                std::lock_guard lock(mu_);
                answers_.push_back({address, command, faults});
                if (answers_.size() > kKeepEvents)
                    answers_.pop_front();
            }});
    server->OpenDevice();
    // Set before the sink runs, so that DevicePath() already answers inside it.
    server_ = std::move(server);
    if (ready_sink_)
        ready_sink_(server_->DevicePath());
    thread_ = std::thread([this] { server_->Run(); });
}

void Simulator::Stop()
{
    if (!server_)
        return;
    server_->Stop();
    // Run uses server_ on that thread, so the join must come before the reset.
    if (thread_.joinable())
        thread_.join();
    server_.reset();  // closes the device, removes the link
}

std::string Simulator::DevicePath() const { return server_ ? server_->DevicePath() : std::string(); }

int Simulator::PortCloses() const { return server_ ? server_->PortCloses() : 0; }

std::vector<RecordedFrame> Simulator::RecordedFrames() const { return recorder_.Frames(); }

bool Simulator::AwaitFrames(std::size_t total, std::chrono::milliseconds within) const
{
    return recorder_.AwaitTotal(total, within);
}

std::vector<std::string> Simulator::Events() const
{
    std::lock_guard lock(mu_);
    return {events_.begin(), events_.end()};
}

std::vector<Simulator::DealtAnswer> Simulator::DealtAnswers() const
{
    std::lock_guard lock(mu_);
    return {answers_.begin(), answers_.end()};
}

void Simulator::SetFaults(const FaultSettings& faults)
{
    if (server_)
        server_->SetFaults(faults);
}

void Simulator::AddEvent(const std::string& line)
{
    {
        std::lock_guard lock(mu_);
        events_.push_back(line);
        if (events_.size() > kKeepEvents)
            events_.pop_front();
    }
    // Called with mu_ released, so the sink may itself call Events() without deadlocking.
    if (sink_)
        sink_(line);
}

}  // namespace sim
