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

struct HttpHeadFacts {
    std::string_view method;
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

// The head is taken only in the one form every browser and proxy sends:
// "NAME: VALUE" lines ended by CRLF, no folded lines, no control byte or
// NUL; HTTP/1.0 or 1.1; a body only with one Content-Length (no transfer
// coding), at most bodyMax bytes. The parser hands values as C text, so a
// NUL would cut a value short unseen: the lengths the lines must add up to
// against the head's length on the wire show it.
HttpHeadVerdict CheckHttpHead(const HttpHeadFacts& head);

}  // namespace platform
