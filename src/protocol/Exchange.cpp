// One exchange of a command of the table with one board, run the one way.
#include "protocol/Exchange.h"

#include <ctime>

#include "protocol/prik_232.h"

namespace Board {
namespace {

std::string PayloadAtSending(const Command& command, const std::string& payload)
{
    if (command.payload != Payload::ClockDigits || !payload.empty())
        return payload;
    // The PC's time goes out as late as it can: taken now, just before the frame.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return SetClockDigits(local);
}

}  // namespace

Exchange RunExchange(BoardLink& link, const Command& command, const std::string& payload, char address,
    const std::function<void()>& sent)
{
    Exchange x;
    if (link.WaitingForDevice())
        return x;
    if (!link.SendCommand(command.letter + PayloadAtSending(command, payload), address)) {
        x.attempt = Attempt::Refused;
        x.result = {Outcome::NoAnswer, 0};
        return x;
    }
    x.attempt = Attempt::Exchanged;
    if (sent)
        sent();
    x.result = link.ReadAnswer();  // counted by the link's observer
    if (!x.result.Answered())
        return x;
    x.answer = link.Answer();
    x.fits = Decodable(x.answer, command.answerLetter, command.answerLength);
    if (x.fits)
        x.readings = Decode(x.answer);
    return x;
}

}  // namespace Board
