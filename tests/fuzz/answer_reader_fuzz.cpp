// libFuzzer target for the answer reader. Built with -DMEROVIN_FUZZ=ON and clang.
#include <cstdlib>

#include "AnswerFuzz.h"
#include "protocol/prik_232.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const AnswerReadResult r = ReadAnswerFromBytes(data, size);
    if (r.answer.size() > AnswerMax || (!r.accepted && r.log.size() != 1))
        std::abort();
    for (char c : r.answer)
        if (uint8_t(c) < 32)
            std::abort();
    return 0;
}
