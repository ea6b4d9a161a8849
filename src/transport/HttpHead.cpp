// A request head held to the one form: see HttpHead.h.
#include "transport/HttpHead.h"

#include <strings.h>

#include <cstdint>

namespace platform {
namespace {

// The head is checked in two passes: the first walks the lines and compares where each part lies
// with where the plain form would put it, the second looks at what the headers say about a body.
// The first broken rule ends the check with its status and reason, and a status of 0 means the
// head is taken. Names are compared without regard to case, and length first, because a view need
// not end in NUL.
bool Named(std::string_view header, const char* name)
{
    return header.size() == std::char_traits<char>::length(name)
        && ::strncasecmp(header.data(), name, header.size()) == 0;
}

// RFC 9110's token characters, of which a method and a header's name are made.
bool TokenChar(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return true;
    // Setting bit 0x20 folds capitals onto small letters; no other byte lands between a and z.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool CleanValue(std::string_view value)
{
    // Read as unsigned, bytes from 0x80 up pass; as signed chars they would count as below 0x20.
    for (const unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    return true;
}

bool CleanName(std::string_view name)
{
    if (name.empty())
        return false;
    for (const unsigned char c : name)
        if (!TokenChar(c))
            return false;
    return true;
}

// Where a part lies, counted from the head's first byte.
size_t Place(const HttpHeadFacts& head, std::string_view part)
{
    // Subtracted as integers, because a part may lie outside the head's bytes; its result then
    // just fails to match.
    return size_t(reinterpret_cast<uintptr_t>(part.data()) - reinterpret_cast<uintptr_t>(head.method.data()));
}

}  // namespace

HttpHeadVerdict CheckHttpHead(const HttpHeadFacts& head)
{
    if (head.version != "HTTP/1.1" && head.version != "HTTP/1.0")
        return {505, "only HTTP/1.0 and HTTP/1.1 are spoken here"};
    // "METHOD TARGET VERSION\r\n", each "NAME: VALUE\r\n", and "\r\n".
    size_t at = head.method.size() + 1 + head.target.size() + 1;
    // For "GET / HTTP/1.1" the version belongs at 3 + 1 + 1 + 1 = 6 and the first header's name at
    // 6 + 8 + 2 = 16.
    bool inForm = Place(head, head.version) == at;
    at += head.version.size() + 2;
    for (const auto& [name, value] : head.headers) {
        if (!CleanName(name) || !CleanValue(value))
            return {400, "a header line holds a control character"};
        inForm = inForm && Place(head, name) == at;
        at += name.size() + 2;
        inForm = inForm && Place(head, value) == at;
        at += value.size() + 2;
    }
    if (!CleanName(head.method))
        return {400, "the request's method is not a token"};
    for (const unsigned char c : head.target)
        if (c <= 0x20 || c == 0x7f)
            return {400, "the request's target holds a control character"};
    // The 2 is the blank line's CRLF. A misplaced part is reported only here, after the checks
    // with a more exact reason.
    if (!inForm || at + 2 != head.headBytes)
        return {400, "the request head is taken only as NAME: VALUE lines ended by CRLF, with no NUL in them"};

    int lengths = 0;
    bool coded = false;
    std::string_view length;
    for (const auto& [name, value] : head.headers) {
        if (Named(name, "Content-Length")) {
            ++lengths;
            length = value;
        }
        coded = coded || Named(name, "Transfer-Encoding");
    }
    if (lengths > 1)
        return {400, "a request has one Content-Length"};
    if (coded && lengths)
        return {400, "a request has Content-Length or Transfer-Encoding, not both"};
    if (coded)
        return {411, "a body is sent with its Content-Length"};
    if (lengths) {
        // Twelve digits fit in 64 bits, so stoull cannot throw; the digit test also keeps out
        // signs and blanks, which stoull would accept.
        if (length.empty() || length.size() > 12 || length.find_first_not_of("0123456789") != std::string_view::npos)
            return {400, "Content-Length is a number"};
        if (std::stoull(std::string(length)) > head.bodyMax)
            return {413, "the body is larger than " + std::to_string(head.bodyMax) + " bytes"};
    }
    return {};
}

}  // namespace platform
