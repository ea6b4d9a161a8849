// The door's rule for a request head, on what the HTTP library has parsed:
// refused is any head that two readers (a proxy in front and this server)
// could take differently, or that asks for more than the server takes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The parts as the parser hands them: it reads the head in place, so the
// method, the version and every header's name and value are views into the
// head's own bytes, where they lie on the wire (the target may be a copy).
struct HttpHeadFacts {
    std::string_view method;   // its first byte is the head's first
    std::string_view target;   // the request line's target as sent
    std::string_view version;  // "HTTP/1.1"
    std::vector<std::pair<std::string_view, std::string_view>> headers;  // as parsed, in order
    size_t headBytes = 0;      // the head's length on the wire, request line to the blank line
    size_t bodyMax = 0;
};

struct HttpHeadVerdict {
    int status = 0;  // 0: taken
    std::string why;
};

// The head is taken only in the one form every browser and proxy sends: a
// token for the method, "NAME: VALUE" lines ended by CRLF, no folded lines,
// no control byte or NUL; HTTP/1.0 or 1.1; a body only with one
// Content-Length (no transfer coding), at most bodyMax bytes. The parser
// hands values as C text, skips blanks after the colon and takes a bare LF as
// a line's end, so a NUL would cut a value short unseen, and a line shorter
// than the form could make up for a longer one in a sum of lengths: each part
// where the form puts it, and the head's length on the wire, show them. (The
// parser writes NULs over every line's end, so a NUL sent in a CR's place
// leaves no trace, nor does a NUL and one byte after it in the last line when
// the blank line is a bare LF; nor does a tab for the blank after a colon.)
HttpHeadVerdict CheckHttpHead(const HttpHeadFacts& head);

}  // namespace platform
