// The browser console's server side: sign-in by token, the page's files,
// the round feed and the commands handed to serve's thread.
#include "serve/ServeWeb.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "words/Json.h"
#include "serve/WebAssets.h"
#include "platform/Ticks.h"

namespace serve {
using namespace words;

namespace {

// Requests served at once: every open page holds one for its event stream,
// and a few more for commands and the first look.
constexpr int ServerThreads = 80;
// Streams beyond this are refused, so that threads stay free for commands.
constexpr int MaxStreams = 64;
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

struct WebConsole::Pending {
    bool done = false;
    int status = 0;
    std::string body;
};

bool SameOrigin(const platform::HttpRequest& r)
{
    if (!r.HasHeader("Origin"))
        return true;
    const std::string host = r.Header("Host");
    return !host.empty() && r.Header("Origin") == "http://" + host;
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

platform::Status WebConsole::Start(const std::string& host, int port)
{
    if (wake_ < 0)
        return platform::Failure{"the browser console: no event descriptor"};
    server_ = std::make_unique<platform::HttpServer>(ServerThreads, SafetyHeaders);
    server_->Get("/[A-Za-z0-9._-]*", Asset);
    server_->Get("/api/line", [this](const platform::HttpRequest& r) { return Line(r); });
    server_->Get("/api/events", [this](const platform::HttpRequest& r) { return Events(r); });
    server_->Post("/api/boards/([0-9]+)/commands", [this](const platform::HttpRequest& r) { return Command(r); });
    return server_->Start(host, port);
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

bool WebConsole::NextPiece(uint64_t& seen, std::string& piece)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, KeepAliveEvery, [&] { return closing_ || roundNumber_ != seen; });
    if (closing_)
        return false;
    if (roundNumber_ == seen) {
        // A comment keeps proxies from closing a quiet stream and tells us
        // when the page has gone.
        piece = ": keep-alive\n\n";
        return true;
    }
    seen = roundNumber_;
    piece = "event: round\ndata: " + round_ + "\n\n";
    return true;
}

platform::HttpResponse WebConsole::Events(const platform::HttpRequest& r)
{
    platform::HttpResponse refusal;
    if (!SignedIn(r, refusal))
        return refusal;
    if (++streams_ > MaxStreams) {
        --streams_;
        return Refusal(503, "too many pages are open; close one");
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

    private:
        std::atomic<int>& streams_;
    };
    auto slot = std::make_shared<Slot>(streams_);
    platform::HttpResponse events;
    events.contentType = "text/event-stream";
    events.stream = [this, slot](std::string& piece) { return NextPiece(slot->seen, piece); };
    return events;
}

platform::HttpResponse WebConsole::Command(const platform::HttpRequest& r)
{
    platform::HttpResponse refusal;
    const WebToken* token = SignedIn(r, refusal);
    if (!token)
        return refusal;
    if (token->role != WebRole::Operator)
        return Refusal(403, "this token may view but not send");
    if (!SameOrigin(r))
        return Refusal(403, "a command from another site's page is refused");
    if (r.Header("Content-Type").rfind("application/json", 0) != 0)
        return Refusal(415, "a command is sent as application/json");
    const int address = std::atoi(r.match.at(1).c_str());
    if (r.match[1].size() != 1 || std::find(addresses_.begin(), addresses_.end(), address) == addresses_.end())
        return Refusal(404, "no board at this address on the line");
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("command") || !body["command"].is_string()
        || (body.contains("args") && !body["args"].is_string()))
        return Refusal(400, "the body is {\"command\": NAME, \"args\": TEXT}");

    auto pending = std::make_shared<Pending>();
    WebCommand c;
    c.address = address;
    c.command = body["command"].get<std::string>();
    c.args = body.value("args", std::string());
    c.who = token->name;
    c.reply = [this, pending](int status, const std::string& json) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending->done = true;
        pending->status = status;
        pending->body = json;
        changed_.notify_all();
    };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_)
            return Refusal(503, "the service is ending");
        commands_.push_back(std::move(c));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);

    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, OutcomeWait, [&] { return pending->done || closing_; }))
        return Refusal(504, "no outcome in time; the command may still be sent");
    if (!pending->done)
        return Refusal(503, "the service is ending");
    platform::HttpResponse outcome;
    outcome.status = pending->status;
    outcome.body = pending->body;
    return outcome;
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
    changed_.notify_all();
}

void WebConsole::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_)
            return;
        closing_ = true;
        commands_.clear();  // their pages hear 503 as they wake
        changed_.notify_all();
    }
    if (server_)
        server_->Stop();
}

}  // namespace serve
