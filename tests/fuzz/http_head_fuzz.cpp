// libFuzzer target for the door's rule for a request head: any bytes, read
// the way the HTTP library reads a head, in place and leniently (empty lines
// before the request line skipped, a bare LF ends a line, blanks after the
// colon skipped, C text ends at a NUL, a folded line joined to the one
// before, the target copied), then judged. A head that is taken is the one
// form byte for byte (but for what the library leaves no trace of: a tab for
// the blank after a colon, NULs at a line's end), with every part as the
// rule states it; a head of clean parts written in the one form is taken,
// and stays taken with one more header; a refusal's status is the one its
// reason has. The first byte chooses the largest body taken, in steps of 64.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "transport/HttpHead.h"

namespace {

using platform::CheckHttpHead;
using platform::HttpHeadFacts;
using platform::HttpHeadVerdict;

// A head as the library hands it: views into the bytes as they came, except
// the target, which the server copies, and a folded value, joined elsewhere.
struct ReadHead {
    HttpHeadFacts facts;
    std::string target;
    std::deque<std::string> joined;
};

std::string_view CText(std::string_view s) { return s.substr(0, s.find('\0')); }

// Reads the head at the start of wire into head; false when the library
// would not hand it on (no whole head, no request line, a line without a colon).
bool ReadInPlace(const std::string& wire, size_t bodyMax, ReadHead& head)
{
    const std::string_view all(wire);
    size_t at = 0;
    // Empty lines before the request line are skipped; the head's length is
    // counted from the request line.
    while (at < all.size() && (all[at] == '\n' || all.substr(at, 2) == "\r\n"))
        at += all[at] == '\n' ? 1 : 2;
    const size_t start = at;
    auto line = [&](std::string_view& text) {
        const size_t lf = all.find('\n', at);
        if (lf == std::string_view::npos)
            return false;
        const size_t end = lf > at && all[lf - 1] == '\r' ? lf - 1 : lf;
        text = all.substr(at, end - at);
        at = lf + 1;
        return true;
    };
    std::string_view text;
    if (!line(text))
        return false;
    const size_t methodEnd = text.find(' ');
    const size_t targetAt = text.find_first_not_of(' ', methodEnd);
    const size_t versionSpace = text.rfind(' ');
    if (methodEnd == std::string_view::npos || targetAt == std::string_view::npos || versionSpace < targetAt)
        return false;
    head.facts.method = CText(text.substr(0, methodEnd));
    head.target = std::string(CText(text.substr(targetAt, versionSpace - targetAt)));
    head.facts.target = head.target;
    head.facts.version = CText(text.substr(versionSpace + 1));
    for (;;) {
        if (!line(text))
            return false;
        if (text.empty())
            break;
        if (text[0] == ' ' || text[0] == '\t') {
            if (head.facts.headers.empty())
                return false;
            auto& value = head.facts.headers.back().second;
            head.joined.push_back(std::string(value) + " "
                + std::string(CText(text.substr(std::min(text.find_first_not_of(" \t"), text.size())))));
            value = head.joined.back();
            continue;
        }
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos || text.substr(0, colon).find('\0') != std::string_view::npos)
            return false;
        const size_t valueAt = std::min(text.find_first_not_of(" \t", colon + 1), text.size());
        head.facts.headers.emplace_back(text.substr(0, colon), CText(text.substr(valueAt)));
    }
    head.facts.headBytes = at - start;
    head.facts.bodyMax = bodyMax;
    return true;
}

// The head as the check can know it: the library skips the blank after a
// colon, writes NULs over every line's end in place and hands on C text, so
// a tab for that blank leaves no trace, nor does a NUL sent in a CR's place,
// nor a NUL and one byte after it in the last line when the blank line is a
// bare LF.
std::string AsHandedOn(const std::string& wire, const HttpHeadFacts& f)
{
    const size_t start = size_t(f.method.data() - wire.data());
    std::string head = wire.substr(start, f.headBytes);
    for (const auto& [name, value] : f.headers) {
        const size_t blank = size_t(name.data() - wire.data()) + name.size() + 1 - start;
        if (blank < head.size() && head[blank] == '\t')
            head[blank] = ' ';
    }
    const size_t n = head.size();
    if (n >= 4 && head[n - 4] == '\0' && head[n - 2] == '\n' && head[n - 1] == '\n')
        head.replace(n - 4, 4, "\r\n\r\n");
    for (size_t i = 0; i + 1 < head.size(); ++i)
        if (head[i] == '\0' && head[i + 1] == '\n')
            head[i] = '\r';
    return head;
}

// The one form, written out from the parts.
std::string OneForm(const HttpHeadFacts& f)
{
    std::string s = std::string(f.method) + " " + std::string(f.target) + " " + std::string(f.version) + "\r\n";
    for (const auto& [name, value] : f.headers)
        s += std::string(name) + ": " + std::string(value) + "\r\n";
    return s + "\r\n";
}

// RFC 9110's token, of which methods and header names are made.
bool Token(std::string_view s)
{
    if (s.empty())
        return false;
    for (const unsigned char c : s) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(char(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

bool CleanValue(std::string_view s)
{
    for (const unsigned char c : s)
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    return true;
}

bool CleanTarget(std::string_view s)
{
    for (const unsigned char c : s)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return true;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20))
            return false;
    return true;
}

// What the head asks of a body: its Content-Length headers, the last one's
// value, and whether it names a transfer coding.
struct BodyAsked {
    int lengths = 0;
    std::string_view length;
    bool coded = false;
    bool LengthIsNumber() const
    {
        return !length.empty() && length.size() <= 12
            && length.find_first_not_of("0123456789") == std::string_view::npos;
    }
};

BodyAsked Body(const HttpHeadFacts& f)
{
    BodyAsked b;
    for (const auto& [name, value] : f.headers) {
        if (SameName(name, "Content-Length")) {
            ++b.lengths;
            b.length = value;
        }
        b.coded = b.coded || SameName(name, "Transfer-Encoding");
    }
    return b;
}

bool SpokenVersion(std::string_view v) { return v == "HTTP/1.1" || v == "HTTP/1.0"; }

bool CleanParts(const HttpHeadFacts& f)
{
    if (!Token(f.method) || !CleanTarget(f.target) || !SpokenVersion(f.version))
        return false;
    for (const auto& [name, value] : f.headers)
        if (!Token(name) || !CleanValue(value))
            return false;
    return true;
}

HttpHeadVerdict Judge(const std::string& wire, size_t bodyMax, bool& read)
{
    ReadHead head;
    read = ReadInPlace(wire, bodyMax, head);
    return read ? CheckHttpHead(head.facts) : HttpHeadVerdict{};
}

// The head that ends at `end` with one more header line before its blank
// line, the rest kept.
std::string WithHeader(const std::string& wire, size_t end, const std::string& line)
{
    return wire.substr(0, end - 2) + line + "\r\n" + wire.substr(end - 2);
}

void Taken(const std::string& wire, const HttpHeadFacts& f)
{
    const size_t start = size_t(f.method.data() - wire.data());
    const size_t end = start + f.headBytes;
    Require(AsHandedOn(wire, f) == OneForm(f), "a head taken is the one form, byte for byte");
    Require(CleanParts(f), "a head taken has a token method, a clean target, HTTP/1.x and clean header lines");
    const BodyAsked body = Body(f);
    Require(!body.coded, "a head taken names no transfer coding");
    Require(body.lengths <= 1, "a head taken has at most one Content-Length");
    Require(body.lengths == 0 || (body.LengthIsNumber() && std::stoull(std::string(body.length)) <= f.bodyMax),
        "a head taken asks for a body of at most bodyMax bytes");

    // One more line goes before the blank line: of a head sent in the one form.
    if (wire.compare(start, f.headBytes, OneForm(f)) != 0)
        return;
    bool read = false;
    const HttpHeadVerdict more = Judge(WithHeader(wire, end, "X-Appended: fuzz"), f.bodyMax, read);
    Require(read && more.status == 0, "a head taken stays taken with one more header");
    const HttpHeadVerdict length = Judge(WithHeader(wire, end, "Content-Length: 0"), f.bodyMax, read);
    Require(read && (length.status == 0) == (body.lengths == 0), "a second Content-Length is refused, a first taken");
    const HttpHeadVerdict coded = Judge(WithHeader(wire, end, "Transfer-Encoding: chunked"), f.bodyMax, read);
    Require(read && coded.status == (body.lengths ? 400 : 411), "a transfer coding added is refused");
}

void Refused(const HttpHeadFacts& f, const HttpHeadVerdict& v)
{
    Require(!v.why.empty(), "a refusal says why");
    Require(v.status == 400 || v.status == 411 || v.status == 413 || v.status == 505, "a refusal's status");
    Require((v.status == 505) == !SpokenVersion(f.version), "505 exactly for a version not spoken here");
    const BodyAsked body = Body(f);
    if (v.status == 411)
        Require(body.coded && body.lengths == 0, "411 for a transfer coding without a length");
    if (v.status == 413)
        Require(body.lengths == 1 && !body.coded && body.LengthIsNumber()
                && std::stoull(std::string(body.length)) > f.bodyMax,
            "413 for one length past bodyMax");
}

// The parts read from any head, written in the one form: taken when they are
// clean and ask for a body the rule allows, refused for that body otherwise.
void OneFormOfParts(const HttpHeadFacts& f)
{
    // Blanks after the colon are no part of a value, and a target is never empty.
    for (const auto& header : f.headers)
        if (!header.second.empty() && (header.second[0] == ' ' || header.second[0] == '\t'))
            return;
    if (!CleanParts(f) || f.target.empty())
        return;
    const std::string wire = OneForm(f);
    ReadHead again;
    Require(ReadInPlace(wire, f.bodyMax, again) && OneForm(again.facts) == wire, "the one form reads back as written");
    const HttpHeadVerdict v = CheckHttpHead(again.facts);
    const BodyAsked body = Body(f);
    if (body.coded)
        Require(v.status == (body.lengths ? 400 : 411), "a transfer coding is refused");
    else if (body.lengths > 1 || (body.lengths == 1 && !body.LengthIsNumber()))
        Require(v.status == 400, "more than one length, or one that is no number, is refused");
    else if (body.lengths == 1 && std::stoull(std::string(body.length)) > f.bodyMax)
        Require(v.status == 413, "a length past bodyMax is refused as too large");
    else
        Require(v.status == 0, "clean parts in the one form are taken");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t bodyMax = size_t(data[0]) * 64;
    const std::string wire(reinterpret_cast<const char*>(data) + 1, size - 1);
    ReadHead head;
    if (!ReadInPlace(wire, bodyMax, head))
        return 0;
    const HttpHeadVerdict v = CheckHttpHead(head.facts);
    if (v.status == 0)
        Taken(wire, head.facts);
    else
        Refused(head.facts, v);
    OneFormOfParts(head.facts);
    return 0;
}
