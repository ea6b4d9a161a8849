// The token file's lines and the checks on a presented token.
#include "serve/WebTokens.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace serve {
namespace {

// Turns the token file's text into a checked list, finds a presented token in that list, and makes
// an address wait after repeated failures. BearerToken cuts the token out of a header value, and
// FindWebToken compares it with each stored secret through SameSecret; the parser uses the same
// lookup to catch duplicates. SignInBrake is independent of the list: its records, one per
// address, are guarded by a mutex, and the caller supplies the time.
constexpr size_t NameMax = 32;
constexpr size_t SecretMin = 16;
constexpr size_t SecretMax = 256;
constexpr int FreeFailures = 3;         // tries before the brake
constexpr uint64_t LongestWait = 60;    // seconds
constexpr size_t AddressesKept = 4096;  // beyond, those no longer waiting are forgotten

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'; }

// RFC 6750's token68.
bool SecretChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-._~+/=").find(c) != std::string_view::npos;
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

}  // namespace

// Stops at the first bad line. Tokens read before it stay in the list, so the caller must look at
// error before using them.
WebTokenList ParseWebTokens(const std::string& text)
{
    WebTokenList list;
    std::set<std::string> names;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const auto words = Words(line);
        // Words are never empty, so words[0][0] exists once the first test has passed. An indented
        // "#" is skipped too.
        if (words.empty() || words[0][0] == '#')
            continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (words.size() != 3) {
            list.error = where + "needs three words: NAME ROLE TOKEN";
            return list;
        }
        WebToken t{words[0], WebRole::Viewer, words[2]};
        if (t.name.size() > NameMax || !std::all_of(t.name.begin(), t.name.end(), NameChar)) {
            list.error = where + "a name is 1 to 32 letters, digits, \".\", \"_\" or \"-\"";
            return list;
        }
        if (words[1] == "operator")
            t.role = WebRole::Operator;
        else if (words[1] != "viewer") {
            list.error = where + "the role is viewer or operator";
            return list;
        }
        if (t.secret.size() < SecretMin || t.secret.size() > SecretMax
            || !std::all_of(t.secret.begin(), t.secret.end(), SecretChar)) {
            list.error = where + "a token is 16 to 256 letters, digits or -._~+/=";
            return list;
        }
        if (!names.insert(t.name).second) {
            list.error = where + "the name " + t.name + " is used twice";
            return list;
        }
        if (FindWebToken(list.tokens, t.secret)) {
            list.error = where + "this token is given twice";
            return list;
        }
        list.tokens.push_back(std::move(t));
    }
    if (list.tokens.empty())
        list.error = "no token in it";
    return list;
}

// The secret is not checked here; ParseWebTokens accepts the text only if it is 16 to 256 allowed
// characters.
std::string NewWebTokenFile(const std::string& secret)
{
    return "# merovin-cli serve --http: who may use the browser console.\n"
           "# One line per token: NAME ROLE TOKEN, where ROLE is viewer (sees) or operator\n"
           "# (sees and sends commands). Open http://HOST:PORT/#token=TOKEN to sign in.\n"
           "operator operator "
        + secret + "\n";
}

bool SameSecret(std::string_view a, std::string_view b)
{
    // Every byte of the longer one is looked at, whatever came before.
    const size_t n = std::max(a.size(), b.size());
    // The lengths must count on their own: the shorter secret is padded with zeros below, so one
    // that differs only by trailing zero bytes would otherwise match.
    unsigned char differ = a.size() != b.size() ? 1 : 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        differ |= static_cast<unsigned char>(x ^ y);
    }
    return differ == 0;
}

std::string BearerToken(const std::string& authorization)
{
    // The scheme's name is compared without case (RFC 7235).
    constexpr size_t scheme = 7;  // "Bearer "
    if (authorization.size() <= scheme || ::strncasecmp(authorization.c_str(), "Bearer ", scheme) != 0)
        return {};
    return authorization.substr(scheme);
}

// The result points into the caller's vector and is valid only while that is unchanged. SameSecret
// stands before !found so that it still runs after a match.
const WebToken* FindWebToken(const std::vector<WebToken>& tokens, std::string_view presented)
{
    const WebToken* found = nullptr;
    for (const WebToken& t : tokens)
        if (SameSecret(t.secret, presented) && !found)
            found = &t;
    return presented.empty() ? nullptr : found;
}

int SignInBrake::SecondsToWait(const std::string& address, uint64_t nowMicros)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = records_.find(address);
    if (it == records_.end() || it->second.until <= nowMicros)
        return 0;
    // Rounded up, so a wait still running never reads as 0: 1 microsecond left gives 1, and
    // 1,000,001 give 2.
    return int((it->second.until - nowMicros + 999'999) / 1'000'000);
}

void SignInBrake::Failed(const std::string& address, uint64_t nowMicros)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Must precede taking the reference below: a fresh record has until 0 and this sweep would
    // erase it.
    if (records_.size() >= AddressesKept)
        std::erase_if(records_, [&](const auto& r) { return r.second.until <= nowMicros; });
    Record& r = records_[address];
    ++r.failures;
    if (r.failures > FreeFailures) {
        // The fourth failure gives 1 second, the fifth 2, the ninth 32; from the tenth on, 64 is
        // cut to 60. The limit of 6 also keeps the shift in range.
        const int doubling = std::min(r.failures - FreeFailures - 1, 6);
        r.until = nowMicros + std::min<uint64_t>(uint64_t(1) << doubling, LongestWait) * 1'000'000;
    }
}

void SignInBrake::Succeeded(const std::string& address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_.erase(address);
}

}  // namespace serve
