// The browser console's server side: sign-in by token, the page's files,
// the round feed and the commands handed to serve's thread.
#include "serve/ServeWeb.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <nlohmann/json.hpp>

#include "words/Json.h"
#include "serve/WebAssets.h"
#include "platform/Ticks.h"

namespace serve {
using namespace words;

namespace {

// Streams beyond this are refused, so that connections stay for commands;
// an open page holds one, apart from its address's cap on other connections.
constexpr int MaxStreams = 128;
constexpr auto KeepAliveEvery = std::chrono::seconds(15);
// How long a page waits for a command's outcome: the queue is short and the
// board answers within a second, so this is only reached when serve stalls.
constexpr auto OutcomeWait = std::chrono::seconds(20);

// The page runs its own script and style only and talks to this server only;
// no other site may frame it; nothing is cached (the API's answers change
// every round, and the page must match the program serving it).
const std::vector<std::pair<std::string, std::string>> SafetyHeaders = {
    {"Content-Security-Policy",
        "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
        "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

platform::HttpResponse Refusal(int status, const std::string& why)
{
    platform::HttpResponse r;
    r.status = status;
    r.body = JsonObject({{"error", JsonString(why)}});
    return r;
}

platform::HttpResponse Asset(const platform::HttpRequest& r)
{
    for (size_t i = 0; i < WebAssetCount; ++i)
        if (r.path == WebAssets[i].path) {
            platform::HttpResponse page;
            page.contentType = WebAssets[i].contentType;
            page.body = std::string(WebAssets[i].body);
            return page;
        }
    return Refusal(404, "no such page");
}

const char* RoleName(WebRole role) { return role == WebRole::Operator ? "operator" : "viewer"; }

}  // namespace

bool SameOrigin(const platform::HttpRequest& r, bool https)
{
    if (!r.HasHeader("Origin"))
        return true;
    const std::string host = r.Header("Host");
    return !host.empty() && r.Header("Origin") == (https ? "https://" : "http://") + host;
}

WebConsole::WebConsole(std::vector<int> addresses, std::vector<WebToken> tokens)
    : addresses_(std::move(addresses))
    , tokens_(std::move(tokens))
    , wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

WebConsole::~WebConsole()
{
    Stop();
    if (wake_ >= 0)
        ::close(wake_);
}

platform::Status WebConsole::Start(const std::string& host, int port, const platform::HttpTls* tls)
{
    if (wake_ < 0)
        return platform::Failure{"the browser console: no event descriptor"};
    https_ = tls != nullptr;
    auto headers = SafetyHeaders;
    if (https_)
        headers.emplace_back("Strict-Transport-Security", "max-age=31536000");
    platform::HttpLimits limits;
    limits.streams = MaxStreams;
    server_ = std::make_unique<platform::HttpServer>(limits, std::move(headers));
    server_->Get("/", Asset);
    server_->Get("/*", Asset);
    server_->Get("/api/line", [this](const platform::HttpRequest& r) { return Line(r); });
    server_->Get("/api/events", [this](const platform::HttpRequest& r) { return Events(r); });
    server_->PostLater(
        "/api/boards/*/commands",
        [this](const platform::HttpRequest& r, platform::HttpServer::Reply reply) { Command(r, std::move(reply)); },
        OutcomeWait, Refusal(504, "no outcome in time; the command may still be sent"));
    return server_->Start(host, port, tls);
}

int WebConsole::Port() const { return server_ ? server_->Port() : 0; }

const WebToken* WebConsole::SignedIn(const platform::HttpRequest& r, platform::HttpResponse& refusal)
{
    const uint64_t now = platform::GetMicros();
    if (const int wait = brake_.SecondsToWait(r.remoteAddress, now); wait > 0) {
        refusal = Refusal(429, "too many wrong tokens from this address; try again later");
        refusal.headers.emplace_back("Retry-After", std::to_string(wait));
        return nullptr;
    }
    const std::string presented = BearerToken(r.Header("Authorization"));
    const WebToken* token = FindWebToken(tokens_, presented);
    if (token) {
        brake_.Succeeded(r.remoteAddress);
        return token;
    }
    if (!presented.empty())
        brake_.Failed(r.remoteAddress, now);
    refusal = Refusal(401, presented.empty() ? "a token is needed" : "this token is not known here");
    refusal.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"merovin\"");
    return nullptr;
}

platform::HttpResponse WebConsole::Line(const platform::HttpRequest& r)
{
    platform::HttpResponse refusal;
    const WebToken* token = SignedIn(r, refusal);
    if (!token)
        return refusal;
    const std::string user
        = JsonObject({{"name", JsonString(token->name)}, {"role", JsonString(RoleName(token->role))}});
    std::lock_guard<std::mutex> lock(mutex_);
    platform::HttpResponse line;
    line.body = "{\"user\": " + user + (round_.size() > 2 ? ", " + round_.substr(1) : "}");
    return line;
}

platform::StreamStep WebConsole::NextPiece(uint64_t& seen, uint64_t& lastUs, std::string& piece)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_)
        return platform::StreamStep::End;
    const uint64_t now = platform::GetMicros();
    if (roundNumber_ == seen) {
        if (now - lastUs < uint64_t(std::chrono::microseconds(KeepAliveEvery).count()))
            return platform::StreamStep::Later;
        // A comment keeps proxies from closing a quiet stream and tells us
        // when the page has gone.
        piece = ": keep-alive\n\n";
    } else {
        seen = roundNumber_;
        piece = "event: round\ndata: " + round_ + "\n\n";
    }
    lastUs = now;
    return platform::StreamStep::Piece;
}

platform::HttpResponse WebConsole::Events(const platform::HttpRequest& r)
{
    platform::HttpResponse refusal;
    if (!SignedIn(r, refusal))
        return refusal;
    if (++streams_ > MaxStreams) {
        --streams_;
        platform::HttpResponse busy = Refusal(503, "too many pages are open; close one");
        busy.headers.emplace_back("Retry-After", "10");
        return busy;
    }
    // The slot is given back when the server lets go of the stream, however it ended.
    class Slot {
    public:
        explicit Slot(std::atomic<int>& streams)
            : streams_(streams)
        {
        }
        ~Slot() { --streams_; }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        uint64_t seen = 0;
        uint64_t lastUs = 0;  // when the last piece went

    private:
        std::atomic<int>& streams_;
    };
    auto slot = std::make_shared<Slot>(streams_);
    platform::HttpResponse events;
    events.contentType = "text/event-stream";
    slot->lastUs = platform::GetMicros();
    events.stream = [this, slot](std::string& piece) { return NextPiece(slot->seen, slot->lastUs, piece); };
    return events;
}

void WebConsole::Command(const platform::HttpRequest& r, platform::HttpServer::Reply reply)
{
    platform::HttpResponse refusal;
    const WebToken* token = SignedIn(r, refusal);
    if (!token)
        return reply(refusal);
    if (token->role != WebRole::Operator)
        return reply(Refusal(403, "this token may view but not send"));
    if (!SameOrigin(r, https_))
        return reply(Refusal(403, "a command from another site's page is refused"));
    if (r.Header("Content-Type").rfind("application/json", 0) != 0)
        return reply(Refusal(415, "a command is sent as application/json"));
    const int address = std::atoi(r.match.at(1).c_str());
    if (r.match[1].size() != 1 || r.match[1][0] < '0' || r.match[1][0] > '9'
        || std::find(addresses_.begin(), addresses_.end(), address) == addresses_.end())
        return reply(Refusal(404, "no board at this address on the line"));
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("command") || !body["command"].is_string()
        || (body.contains("args") && !body["args"].is_string()))
        return reply(Refusal(400, "the body is {\"command\": NAME, \"args\": TEXT}"));

    WebCommand c;
    c.address = address;
    c.command = body["command"].get<std::string>();
    c.args = body.value("args", std::string());
    c.who = token->name;
    c.reply = [reply](int status, const std::string& json) {
        platform::HttpResponse outcome;
        outcome.status = status;
        outcome.body = json;
        reply(std::move(outcome));
    };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_)
            return reply(Refusal(503, "the service is ending"));
        commands_.push_back(std::move(c));
    }
    // The wake-up is a hint only: serve also takes the commands at the end
    // of every round, so that one whose wake-up was lost waits a round at most.
    const uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

std::vector<WebCommand> WebConsole::TakeCommands()
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<WebCommand> taken(std::make_move_iterator(commands_.begin()), std::make_move_iterator(commands_.end()));
    commands_.clear();
    return taken;
}

void WebConsole::Publish(std::string roundJson)
{
    std::lock_guard<std::mutex> lock(mutex_);
    round_ = std::move(roundJson);
    ++roundNumber_;
    if (server_)
        server_->Wake();
}

void WebConsole::Stop()
{
    std::deque<WebCommand> untaken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_)
            return;
        closing_ = true;
        untaken.swap(commands_);
    }
    for (WebCommand& c : untaken)
        c.reply(503, JsonObject({{"error", JsonString("the service is ending")}}));
    if (server_) {
        server_->Wake();  // every stream ends
        server_->Stop();
    }
}

}  // namespace serve
