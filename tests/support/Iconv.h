// glibc's iconv as the tests' reference for character sets.
#pragma once
#include <iconv.h>

#include <optional>
#include <string>

// One conversion, open for many texts.
class Iconv {
public:
    Iconv(const char* to, const char* from);
    ~Iconv();
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    // The text converted whole, or nothing when iconv refuses any of it.
    std::optional<std::string> operator()(const std::string& text) const;

private:
    iconv_t cd_;
};

// The UTF-8 text as iconv encodes it in Windows-1250.
std::optional<std::string> Windows1250(const std::string& utf8);
