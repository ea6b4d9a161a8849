/*
 * Holds one row per command and finds rows in two ways: by id, which indexes the table directly,
 * and by command character, which searches it. Code that sends starts from an id, while code that
 * reads a frame starts from its character. The rows are constant and live as long as the program,
 * so references and pointers to them stay valid.
 */
#include "protocol/CommandTable.h"

#include "protocol/BoardCommands.h"

namespace Board {

namespace {
constexpr char Ack = 'A';      // the acknowledgement of most commands
constexpr char TextAck = 'O';  // the acknowledgement of a display text
constexpr size_t AckLength = 1;
}  // namespace

// Row n must describe the command whose enum value is n, since CommandOf does not compare ids. A
// new command goes into the enum and here at the same place.
const Command Commands[CommandCount] = {
    {CommandId::Laps, '4', Payload::None, LapLetter, LapLength},
    {CommandId::Clock, '1', Payload::None, ClockLetter, ClockLength},
    {CommandId::Stopwatches, '3', Payload::None, StopwatchLetter, StopwatchLength},
    {CommandId::SetClock, '2', Payload::ClockDigits, ClockLetter, ClockLength},
    {CommandId::Start0, '5', Payload::None, Ack, AckLength},
    {CommandId::Lap00, '6', Payload::None, Ack, AckLength},
    {CommandId::Lap01, '7', Payload::None, Ack, AckLength},
    {CommandId::Lap02, '8', Payload::None, Ack, AckLength},
    {CommandId::Lap03, '9', Payload::None, Ack, AckLength},
    {CommandId::Reset0, 'F', Payload::None, Ack, AckLength},
    {CommandId::Reset1, 'G', Payload::None, Ack, AckLength},
    {CommandId::Start1, 'A', Payload::None, Ack, AckLength},
    {CommandId::Lap10, 'B', Payload::None, Ack, AckLength},
    {CommandId::Lap11, 'C', Payload::None, Ack, AckLength},
    {CommandId::Lap12, 'D', Payload::None, Ack, AckLength},
    {CommandId::Lap13, 'E', Payload::None, Ack, AckLength},
    {CommandId::Inputs, 'H', Payload::None, InputsLetter, InputsLength},
    {CommandId::Temperature, 'I', Payload::None, TemperatureLetter, TemperatureLength},
    {CommandId::Text, '0', Payload::DisplayText, TextAck, AckLength},
    {CommandId::Mask, 'K', Payload::MaskText, Ack, AckLength},
    {CommandId::Out0, 'L', Payload::Out0Value, Ack, AckLength},
    {CommandId::Mode, 'J', Payload::ModeLetter, Ack, AckLength},
};

// Told from the length alone: a one-character acknowledgement carries no data. SetClock is judged
// like Clock, as both bring the clock layout.
bool Command::Query() const { return answerLength > AckLength; }

const Command& CommandOf(CommandId id) { return Commands[size_t(id)]; }

// Case counts: 'A' is Start1, while 'a' gives nullptr.
const Command* CommandByLetter(char letter)
{
    for (const Command& c : Commands)
        if (c.letter == letter)
            return &c;
    return nullptr;
}

std::string CommandText(CommandId id) { return std::string(1, CommandOf(id).letter); }

CommandId LapCommand(int stopwatch, int lap)
{
    const CommandId first = stopwatch == 0 ? CommandId::Lap00 : CommandId::Lap10;
    // Relies on the four laps of a stopwatch being neighbours in the enum: stopwatch 1, lap 2
    // gives Lap10 + 2, which is Lap12. Lap 4 of stopwatch 0 would already be Reset0.
    return CommandId(int(first) + lap);
}

}  // namespace Board
