// The reference conversion through glibc's iconv.
#include "Iconv.h"

#include <stdexcept>

// One conversion descriptor is opened here, reused by each call and closed by the destructor. A
// call resets and advances that descriptor's state, so two calls on one object must not overlap.
Iconv::Iconv(const char* to, const char* from)
    : cd_(iconv_open(to, from))
{
    if (cd_ == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv has no conversion from ") + from + " to " + to);
}

Iconv::~Iconv() { iconv_close(cd_); }

std::optional<std::string> Iconv::operator()(const std::string& text) const
{
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh start for each text
    std::string in = text;
    // Four output bytes for each input byte and 8 over, so 3 bytes get 20; running out of room
    // counts as a refusal below.
    std::string out(text.size() * 4 + 8, '\0');
    char* inp = in.data();
    size_t inLeft = in.size();
    char* outp = out.data();
    size_t outLeft = out.size();
    if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

std::optional<std::string> Windows1250(const std::string& utf8)
{
    static const Iconv encode("WINDOWS-1250", "UTF-8");
    return encode(utf8);
}
