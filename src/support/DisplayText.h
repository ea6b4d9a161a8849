// The board's display text: the board shows the Central European character
// set, Windows-1250, one byte a character. Texts arrive as Unicode (UTF-8)
// from the command line, the broker, the pages and the window; this is the
// one place where they become the board's bytes, and where the board's
// bytes become text again.
#pragma once
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

// A display text as the board's bytes, or why it cannot be sent.
struct DisplayBytes {
    std::string bytes;    // the text in Windows-1250, when it can be shown
    std::string refusal;  // else one line: the first character that cannot be
                          // shown (or the first byte that is not UTF-8) and
                          // its 1-based position in characters; or the length
    bool Shown() const { return refusal.empty(); }
};

// The UTF-8 text as Windows-1250 bytes. Refused, never replaced: a character
// Windows-1250 does not have (its five undefined slots included), a control
// character (below 32, or 127: it cannot travel inside a frame), text that is
// not valid UTF-8, and more than maxBytes bytes after conversion.
DisplayBytes DisplayTextBytes(const std::string& utf8, std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// The board's bytes as UTF-8, for showing them: each byte as its
// Windows-1250 character; a byte that Windows-1250 leaves undefined as
// U+FFFD.
std::string DisplayTextUtf8(std::string_view bytes);
