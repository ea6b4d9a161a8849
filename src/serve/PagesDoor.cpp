// The pages' door.
#include "serve/PagesDoor.h"

#include <chrono>

#include "platform/FileReplace.h"
#include "platform/Random.h"
#include "platform/Ticks.h"
#include "platform/UserPath.h"
#include "serve/LineOwner.h"
#include "serve/ServeRequests.h"
#include "support/TerminalText.h"
#include "words/Json.h"

namespace serve {
namespace {

// Joins the browser console's web server to the line's owner. Start loads the tokens, publishes a
// placeholder round and only then listens; later Ready turns the pages' commands into line
// requests whose done callbacks answer the pages, and RoundEnded publishes each round as JSON.
// web_ stays null until the tokens are read, so Watch, Ready, RoundEnded and Close test it first.
constexpr size_t TokenFileMax = 64 * 1024;
constexpr size_t NewTokenBytes = 32;

uint64_t WallClockMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                        .count());
}

// The HTTP status of an outcome: refused before it went out because the
// board cannot take it (422); not sent because the line's device is away,
// the line's wait is full or the command waited too long (503); sent: 200,
// whatever the board said.
int HttpStatus(const LineOutcome& outcome)
{
    switch (outcome.verdict) {
    case Verdict::Exchanged:
        return 200;
    case Verdict::Refused:
        return 422;
    // Busy, Expired and DeviceAway all land here.
    default:
        return 503;
    }
}

}  // namespace

PagesDoor::PagesDoor(LineOwner& owner, const ServeOptions& s, const std::string& device,
    std::function<void(const std::string&)> complain)
    : owner_(owner)
    , s_(s)
    , device_(device)
    , complain_(std::move(complain))
{
    // Ready stamps this id on each request, which ties the request to this door's queue and
    // counts.
    door_ = owner_.AddDoor("pages", this);
}

PagesDoor::~PagesDoor() = default;

// The token file: read, or made with one operator token when there is none.
std::optional<std::vector<WebToken>> PagesDoor::Tokens()
{
    const std::string& path = s_.httpTokens;
    auto text = platform::ReadUserFile(path, TokenFileMax, platform::FileReaders::OwnerOnly);
    // Only a missing file leads to a new one. Any other read error falls through to the refusal
    // below, so a file that exists but cannot be accepted is not replaced.
    if (!text && text.Error() == ENOENT) {
        const auto secret = platform::RandomHex(NewTokenBytes);
        if (!secret) {
            complain_("the browser console's token file cannot be made: " + secret.Reason());
            return std::nullopt;
        }
        if (const platform::Status made = platform::CreateOwnerOnlyFile(path, NewWebTokenFile(*secret)); !made) {
            complain_("the browser console's token file cannot be made: " + made.Reason());
            return std::nullopt;
        }
        complain_("made the browser console's token file " + TerminalText(path)
            + " with one operator token; open the console at /#token=TOKEN with the token in it");
        // The new file is read back under the same size and reader limits as an old one, so both
        // take one path through the parser.
        text = platform::ReadUserFile(path, TokenFileMax, platform::FileReaders::OwnerOnly);
    }
    if (!text) {
        complain_("the browser console's token file is refused: " + text.Reason());
        return std::nullopt;
    }
    // One error refuses the whole list; no token of a faulty file is used.
    WebTokenList list = ParseWebTokens(*text);
    if (!list.error.empty()) {
        complain_("the browser console's token file " + TerminalText(path) + " is refused: " + list.error);
        return std::nullopt;
    }
    return std::move(list.tokens);
}

bool PagesDoor::Start()
{
    auto tokens = Tokens();
    if (!tokens)
        return false;
    web_ = std::make_unique<WebConsole>(owner_.Addresses(), std::move(*tokens));
    // Each board starts with an empty state, so a page opened before the first round ends still
    // finds every address. Address 3 gives {"address": 3, "state": {}, "failures": [], "commands":
    // []}.
    RoundReport none;
    for (int a : owner_.Addresses())
        none.boards.push_back({a, "{}", "\"failures\": [], \"commands\": []", false});
    web_->Publish(RoundJson(none));
    if (const platform::Status started = web_->Start(s_.httpHost, s_.httpPort); !started) {
        complain_("the browser console: " + started.Reason());
        return false;
    }
    // An IPv6 address holds colons itself and needs brackets before the port: ::1 with port 8080
    // becomes [::1]:8080.
    const std::string host = s_.httpHost.find(':') == std::string::npos ? s_.httpHost : "[" + s_.httpHost + "]";
    // The port comes from the running server, not from the options: --http accepts 0, with which
    // the system picks a free one.
    const std::string where = host + ":" + std::to_string(web_->Port());
    complain_("browser console at http://" + where + "/");
    if (!LoopbackAddress(s_.httpHost)) {
        const std::string warning = "warning: the browser console listens on " + where
            + ", beyond this machine: anyone who reaches it sees the sign-in, and a token lets them in";
        complain_(warning);
        owner_.Log(warning);
    }
    return true;
}

// poll skips a negative descriptor and sets its revents to 0, so the door keeps its one slot,
// which Ready counts on, even without a console.
void PagesDoor::Watch(std::vector<pollfd>& fds) { fds.push_back({web_ ? web_->WakeFd() : -1, POLLIN, 0}); }

void PagesDoor::Ready(const pollfd* fds, size_t count)
{
    if (count != 1 || fds[0].revents == 0 || !web_)
        return;
    for (WebCommand& c : web_->TakeCommands()) {
        LineRequest r = OneShotRequest(door_, std::to_string(c.address), c.command, c.args, platform::GetMicros());
        r.who = c.who;
        // The reply moves into the callback because c ends with the loop, while the outcome may
        // come later.
        r.done = [reply = std::move(c.reply)](const LineRequest& request, const LineOutcome& outcome) {
            reply(HttpStatus(outcome), ResponseJson(request, outcome, platform::GetMicros()));
        };
        owner_.Submit(std::move(r));
    }
}

std::string PagesDoor::RoundJson(const RoundReport& report) const
{
    // stateJson and recentJson are pasted in unescaped: the first must be a whole JSON value, the
    // second bare members without braces, as ServedBoard::RecentJson makes them.
    std::vector<std::string> boards;
    for (const RoundReport::Board& b : report.boards)
        boards.push_back("{\"address\": " + std::to_string(b.address) + ", \"state\": " + b.stateJson + ", "
            + b.recentJson + "}");
    return words::JsonObject({{"line", words::JsonString(device_)}, {"round", std::to_string(report.round)},
        {"ended_at_ms", std::to_string(WallClockMs())}, {"boards", words::JsonArray(boards)},
        {"doors", report.doorsJson.empty() ? "{}" : report.doorsJson}});
}

void PagesDoor::RoundEnded(const RoundReport& report)
{
    if (web_)
        web_->Publish(RoundJson(report));
}

void PagesDoor::Close()
{
    if (web_)
        web_->Stop();
}

}  // namespace serve
