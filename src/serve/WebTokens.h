// Who may use the browser console: the tokens of its file, one per line as
// "NAME ROLE TOKEN" (ROLE viewer or operator), how a request's token is
// found among them, and the brake on guessing.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

enum class WebRole { Viewer, Operator };

struct WebToken {
    std::string name;  // for the log: who pressed what
    WebRole role = WebRole::Viewer;
    std::string secret;
};

struct WebTokenList {
    std::vector<WebToken> tokens;
    std::string error;  // "line N: why"; never quotes a token
};

// The file's text. Blank lines and lines that begin with "#" are skipped.
// A name is 1 to 32 letters, digits, ".", "_" or "-"; a token at least 16
// characters of those an HTTP bearer token may hold; names and tokens are
// each used once. At least one token.
WebTokenList ParseWebTokens(const std::string& text);

// A new file's text: a comment on the format and one operator token.
std::string NewWebTokenFile(const std::string& secret);

// Whether two secrets are equal, in a time that depends on their lengths
// only, not on where they first differ.
bool SameSecret(std::string_view a, std::string_view b);

// The token of "Authorization: Bearer TOKEN" (the scheme in any case);
// empty for any other form.
std::string BearerToken(const std::string& authorization);

// The token presented, looked for among all of them without stopping at a
// match, so that the time tells nothing of which token or how much of it
// was right. Null when none is it.
const WebToken* FindWebToken(const std::vector<WebToken>& tokens, std::string_view presented);

// Slows guessing: after a few failed tokens from one address, that address
// waits before its next try, twice as long after each further failure, up
// to a minute. A good token clears its address's failures. Thread-safe.
class SignInBrake {
public:
    // Seconds the address must still wait; 0 when it may try.
    int SecondsToWait(const std::string& address, uint64_t nowMicros);
    void Failed(const std::string& address, uint64_t nowMicros);
    void Succeeded(const std::string& address);

private:
    struct Record {
        int failures = 0;
        uint64_t until = 0;  // no try before this time
    };
    std::mutex mutex_;
    std::map<std::string, Record> records_;
};

}  // namespace serve
