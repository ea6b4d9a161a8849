// Every command the board knows, in one table: its character, what follows
// it, and the answer it brings. The polling cycle walks the table in its
// order; the command-line tool and the link look commands up in it. No
// command character is spelled anywhere else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace Board {

// The commands, in the order a polling tick carries them out.
enum class CommandId : uint8_t {
    Laps,         // "4": states, masks, state bits and lap times
    Clock,        // "1": the board clock
    Stopwatches,  // "3": both stopwatch times
    SetClock,     // "2" + twelve digits of the PC's time
    Start0,       // "5"
    Lap00,        // "6" .. "9": manual lap 0 to 3 of stopwatch 0
    Lap01,
    Lap02,
    Lap03,
    Reset0,  // "F"
    Reset1,  // "G"
    Start1,  // "A"
    Lap10,   // "B" .. "E": manual lap 0 to 3 of stopwatch 1
    Lap11,
    Lap12,
    Lap13,
    Inputs,       // "H": the two input ports
    Temperature,  // "I"
    Text,         // "0" + the display text
    Mask,         // "K" + two characters
    Out0,         // "L" + four hexadecimal digits
    Mode,         // "J" + a mode letter
};

// What follows the command character.
enum class Payload : uint8_t { None, ClockDigits, DisplayText, MaskText, Out0Value, ModeLetter };

struct Command {
    CommandId id;
    char letter;          // the command character
    Payload payload;      // what follows it
    char answerLetter;    // the letter of the answer it brings
    size_t answerLength;  // the length of that answer's text
    bool Query() const;   // a data answer that is decoded (not only checked)
};

inline constexpr size_t CommandCount = size_t(CommandId::Mode) + 1;
// The whole table, in the order of CommandId (a tick's order).
extern const Command Commands[CommandCount];

// The queries a polling tick asks every time when their boxes are ticked,
// in its order.
inline constexpr CommandId StandingQueries[]
    = {CommandId::Laps, CommandId::Clock, CommandId::Stopwatches, CommandId::Inputs, CommandId::Temperature};

const Command& CommandOf(CommandId id);
// The command with this character, or nullptr.
const Command* CommandByLetter(char letter);
// The command text of a command without payload: its character.
std::string CommandText(CommandId id);
// Manual lap `lap` (0 to 3) of stopwatch `stopwatch` (0 or 1).
CommandId LapCommand(int stopwatch, int lap);

}  // namespace Board
