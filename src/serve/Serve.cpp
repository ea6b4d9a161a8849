// merovin-cli serve: the line's owner with its doors, put together. The
// boards are found first (those named, the settings' address, or those that
// answer a clock query), then each door asked for opens, and the owner's
// rounds run until a signal ends them.
#include "serve/Serve.h"

#include "platform/EndSignals.h"
#include "platform/TimedLogFile.h"
#include "protocol/Exchange.h"
#include "protocol/prik_232.h"
#include "serve/BrokerDoor.h"
#include "serve/LineOwner.h"
#include "serve/PagesDoor.h"
#include "serve/ShareDoor.h"
#include "shell/Shell.h"

namespace serve {
namespace {

// The boards: those named, the settings' address, or those that answer a
// clock query (each address asked once); empty, said, when a scan found none.
std::vector<int> FindBoards(BoardLink& link, const ServeOptions& s, const std::function<void(const std::string&)>& complain)
{
    std::vector<int> addresses = s.addresses;
    if (s.scanFirst) {
        for (int a = 0; a < 8; ++a) {
            const auto x = Board::RunExchange(link, Board::CommandOf(Board::CommandId::Clock), {}, char('0' + a));
            if (x.fits)
                addresses.push_back(a);
        }
        if (addresses.empty())
            complain("no board answered a clock query at addresses 0 to 7");
    } else if (addresses.empty()) {
        addresses.push_back(link.BoardAddress() - '0');
    }
    return addresses;
}

// serve's log file: every command with its outcome, and the link's lines.
class ServeLog {
public:
    ServeLog(const std::string& path, std::function<void(const std::string&)> complain)
        : complain_(std::move(complain))
    {
        if (!path.empty())
            file_ = std::make_unique<platform::TimedLogFile>(path);
    }

    void Write(const std::string& line)
    {
        if (!file_)
            return;
        const platform::Status written = file_->Append(line);
        if (!written && !failing_)
            complain_(written.Reason());
        failing_ = !written;
    }

private:
    std::function<void(const std::string&)> complain_;
    std::unique_ptr<platform::TimedLogFile> file_;
    bool failing_ = false;
};

}  // namespace

std::string Unavailable() { return {}; }

int Serve(BoardLink& link, const ServeOptions& s, const std::string& device,
    const std::function<void(const std::string&)>& complain)
{
    // The broker's login first: a password that does not fit the command
    // line is the site's to mend, and ends serve with the usage status, which
    // the service does not restart on.
    std::string password;
    if (!s.passwordFile.empty()) {
        auto read = ReadBrokerPassword(s.passwordFile);
        if (!read) {
            complain("the broker's password file is refused: " + read.Reason());
            return 1;
        }
        password = std::move(*read);
    }
    if (const std::string misfit = CheckBrokerLogin(s, password); !misfit.empty()) {
        complain(misfit);
        return shell::UsageStatus;
    }

    // The end signals are caught from the start: one that comes while the
    // boards are looked for or the doors open ends the rounds at once, the
    // usual way, instead of killing serve half started.
    platform::CatchEndSignals();
    struct SignalsReset {
        ~SignalsReset() { platform::StopCatchingEndSignals(); }
    } signalsReset;
    ServeLog log(s.logPath, complain);
    link.SetLineSink([&log](const std::string& line) { log.Write(line); });
    struct SinkReset {
        BoardLink& link;
        ~SinkReset() { link.SetLineSink({}); }
    } sinkReset{link};

    OwnerSettings settings;
    settings.queries = s.queries;
    settings.offlineAfter = s.offlineAfter;
    settings.maxWaitMicros = uint64_t(s.maxWaitMs) * 1000;
    settings.addresses = FindBoards(link, s, complain);
    if (settings.addresses.empty())
        return 1;
    LineOwner owner(link, settings, [&log](const std::string& line) { log.Write(line); });
    std::unique_ptr<BrokerDoor> broker;
    std::unique_ptr<PagesDoor> pages;
    std::unique_ptr<ShareDoor> share;
    if (!s.mqttUrl.empty())
        broker = std::make_unique<BrokerDoor>(owner, s, device, complain);
    if (!s.httpHost.empty())
        pages = std::make_unique<PagesDoor>(owner, s, device, complain);
    if (!s.sharePaths.empty() || !s.shareTcp.empty())
        share = std::make_unique<ShareDoor>(owner, s, device, complain);
    if ((broker && !broker->Connect(password)) || (pages && !pages->Start()) || (share && !share->Start())) {
        if (broker)
            broker->Close();
        return 1;
    }
    complain("serving " + std::to_string(settings.addresses.size()) + " board(s)"
        + (broker ? " under " + broker->Prefix() : ""));
    owner.Run();
    return broker && broker->Refused() ? 1 : 0;
}

}  // namespace serve
