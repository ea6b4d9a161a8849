// serve's browser console: the page, its JSON API under /api/, and the
// rounds pushed to every open page. The HTTP server answers on a thread of
// its own; the line stays with serve's one thread, which takes the commands
// queued here (WakeFd) in its waits, answers each, and hands each round here
// when it ends.
//
//   GET  /, /app.js, /app.css, /captions.json  the page, as built in
//   GET  /api/line                   the line, its boards, and who asks
//   GET  /api/events                 Server-Sent Events: a "round" at once and at each round's end
//   POST /api/boards/<a>/commands    {"command": "start", "args": "0"}, answered with its outcome
//
// Every /api/ request needs "Authorization: Bearer TOKEN" of the token
// file; a command needs an operator's token, JSON, and no foreign Origin.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "serve/WebTokens.h"
#include "transport/HttpServer.h"

namespace serve {

// A command from a page, for serve's thread.
struct WebCommand {
    int address = 0;
    std::string command;  // start, lap, ... as on the command line
    std::string args;     // its arguments as one text
    std::string who;      // the token's name
    // Called once, from serve's thread: the HTTP status and the JSON body.
    std::function<void(int status, const std::string& body)> reply;
};

class WebConsole {
public:
    // addresses: the line's boards.
    WebConsole(std::vector<int> addresses, std::vector<WebToken> tokens);
    ~WebConsole();

    // tls: HTTPS with this certificate and key, and the pages told to come
    // back by HTTPS only.
    platform::Status Start(const std::string& host, int port, const platform::HttpTls* tls = nullptr);
    int Port() const;

    // Readable while commands wait to be taken.
    int WakeFd() const { return wake_; }
    std::vector<WebCommand> TakeCommands();

    // A round has ended: roundJson is the object every page gets (the line,
    // the round's number and end, the boards).
    void Publish(std::string roundJson);

    // Ends every stream, answers the commands still waiting with 503, and
    // stops the server.
    void Stop();

private:
    platform::HttpResponse Line(const platform::HttpRequest& r);
    platform::HttpResponse Events(const platform::HttpRequest& r);
    void Command(const platform::HttpRequest& r, platform::HttpServer::Reply reply);
    // The token a request may act with, or the response that refuses it.
    const WebToken* SignedIn(const platform::HttpRequest& r, platform::HttpResponse& refusal);
    platform::StreamStep NextPiece(uint64_t& seen, uint64_t& lastUs, std::string& piece);

    const std::vector<int> addresses_;
    const std::vector<WebToken> tokens_;
    SignInBrake brake_;
    std::unique_ptr<platform::HttpServer> server_;
    int wake_ = -1;
    std::atomic<int> streams_{0};  // event streams open
    bool https_ = false;

    std::mutex mutex_;
    std::string round_;                // the last round's JSON
    uint64_t roundNumber_ = 0;
    bool closing_ = false;
    std::deque<WebCommand> commands_;
};

// Whether a request's Origin, when it has one, is the server's own
// ("http://" or "https://" and its Host header). A browser always sends
// Origin with a POST; a tool need not.
bool SameOrigin(const platform::HttpRequest& r, bool https);

}  // namespace serve
