// Decoding the display text with glibc's iconv.
#include "Windows1250.h"

#include <iconv.h>

#include "Frame.h"

namespace sim {

std::string DisplayTextShown(std::string_view text)
{
    // Opened per text: a text is rare, and each board's thread has its own.
    const iconv_t cd = iconv_open("UTF-8", "WINDOWS-1250");
    const bool open = cd != reinterpret_cast<iconv_t>(-1);
    std::string out;
    for (const char c : text) {
        char utf8[8];
        std::size_t made = 0;
        if (open && static_cast<unsigned char>(c) >= 0x80) {
            char in = c;
            char* inp = &in;
            std::size_t inLeft = 1;
            char* outp = utf8;
            std::size_t outLeft = sizeof utf8;
            // Windows-1250 keeps no state, so each byte stands alone.
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1))
                made = sizeof utf8 - outLeft;
        }
        if (made)
            out.append(utf8, made);
        else
            out += PrintableText(std::string_view(&c, 1));
    }
    if (open)
        iconv_close(cd);
    return out;
}

}  // namespace sim
