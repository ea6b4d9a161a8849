// The board's display text for reading: the board's character set is the
// Central European Windows-1250, one byte a character.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// The display text's bytes as UTF-8, each decoded as Windows-1250 by glibc's
// iconv; a byte below 32, DEL, a byte Windows-1250 leaves undefined, and
// the backslash and the double quote show as \xNN, as PrintableText has them.
std::string DisplayTextShown(std::string_view text);

}  // namespace sim
