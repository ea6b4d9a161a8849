// Entry point for fuzzing the answer reader: bytes in, result and answer out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AnswerReadResult {
    bool accepted;
    std::string answer;
    std::vector<std::string> log;
};

// Reads one answer from the given bytes, as received from board address
// "0", over a scripted channel and a fake clock (no real waiting).
AnswerReadResult ReadAnswerFromBytes(const uint8_t* data, size_t size);
