// What a fuzz target does when one of its properties fails: it names the
// property and aborts, so that libFuzzer (or the corpus replay) keeps the input.
#pragma once
#include <cstdio>
#include <cstdlib>

inline void Require(bool holds, const char* property)
{
    if (!holds) {
        std::fprintf(stderr, "property failed: %s\n", property);
        std::abort();
    }
}
