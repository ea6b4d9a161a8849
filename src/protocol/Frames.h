// The frames on the line, made and read in one place:
//   request:  01 <address> <command text> 0D <sum>
//   answer:   03 <address> <answer text>  0D <sum>
// <sum> is address, text and CR added modulo 256.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/CommandTable.h"

namespace Board {

// Address, text and CR summed modulo 256; the start byte is not summed.
uint8_t FrameSum(const uint8_t* from, size_t count);

// The whole frame of a request or an answer for the board at address ("0" to "7").
std::string RequestFrame(char address, const std::string& text);
std::string AnswerFrame(char address, const std::string& text);

// The most bytes a request frame can have: start, address, the longest
// command text, CR and sum.
inline constexpr size_t RequestFrameMax = 128;

// A request frame read whole: the board it is for and a command of the
// table with a payload of its kind, or why it may not go out.
struct RequestRead {
    char address = 0;
    const Command* command = nullptr;  // null when refused
    std::string payload;               // what follows the command character
    std::string refusal;               // "bad checksum", "unknown command", ...
};

// Checks the frame's start, address, command, payload, CR, checksum and
// length; a payload holds no control byte and is of the command's kind (a
// display text, two letters or digits of a mask, four hexadecimal digits of
// OUT0, a mode letter A to O, twelve digits of the clock, or nothing).
RequestRead ReadRequestFrame(const std::string& frame);

}  // namespace Board
