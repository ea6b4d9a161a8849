// merovin-cli's run: settings and port, one BoardLink brought up as the
// window brings its own up, queries retried, commands sent once, and the
// failure reasons made from each exchange's outcome.
#include "cli/CliRun.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "channels/ChnVirtW.h"
#include "channels/Units.h"
#include "words/Fields.h"
#include "cli/CliFailures.h"
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliWatch.h"
#include "serve/Serve.h"
#include "platform/EndSignals.h"
#include "platform/IniFile.h"
#include "platform/NetAddress.h"
#include "platform/PortMap.h"
#include "platform/ProgramDir.h"
#include "platform/SerialPorts.h"
#include "platform/Shutdown.h"
#include "protocol/Exchange.h"
#include "protocol/LinkSettings.h"
#include "protocol/prik_232.h"
#include "shell/Shell.h"
#include "support/CRTmemo.h"
#include "support/TerminalText.h"

namespace cli {
using namespace words;

namespace {

enum class Asked {
    Answered,  // a valid answer of the expected layout
    Silent,    // no byte came
    Failed,    // a damaged answer, another layout, or the device gone
};

class Run {
public:
    Run(const Options& options, const std::string& program)
        : o_(options)
        , program_(program)
    {
    }

    int Execute();

private:
    int OpenPort();
    int Read();
    int Command();
    int Scan();
    Asked Ask(Query query, char address, bool silenceIsFinal, Board::Exchange& x, std::string& failure);
    std::string AttemptFailure(const Board::Exchange& x, Query query) const;
    std::string FailureText(const ExchangeResult& result) const;
    std::string Target() const;
    void Print(std::vector<Field> fields) const;
    void Complain(const std::string& text) const;

    const Options& o_;
    const std::string program_;
    std::vector<std::string> log_;  // the lines the link writes: bring-up steps, failure lines
    BoardLink link_;
    std::string device_;
};

int Run::Execute()
{
    // A build without serve says so before the port is touched.
    if (const std::string missing = serve::Unavailable(); o_.action == Action::Serve && !missing.empty()) {
        Complain(missing);
        return StatusUsage;
    }
    if (const int status = OpenPort(); status != StatusDone)
        return status;
    switch (o_.action) {
    case Action::Read:
        return Read();
    case Action::Scan:
        return Scan();
    case Action::Watch:
        return Watch(link_, o_, device_, [this](const std::string& text) { Complain(text); });
    case Action::Serve:
        return serve::Serve(link_, o_.serve, device_, [this](const std::string& text) { Complain(text); });
    default:
        return Command();
    }
}

// The port and address as the window takes them from its settings, unless
// the command line names them; --port stands in for COM1's device.
int Run::OpenPort()
{
    const LinkSettings settings = ReadLinkSettings(TIniFile(o_.settingsPath));
    for (const std::string& note : settings.notes)
        Complain(note);
    int com = 1 + settings.comIndex;
    if (!o_.port.empty()) {
        com = 1;
        platform::SetPortDevice(com, o_.port);
    } else if (o_.com != 0) {
        com = o_.com;
    }
    const int address = o_.address.value_or(settings.address);
    device_ = platform::PortDevicePath(com);
    if (const std::string missing = platform::NetworkDeviceUnavailable(device_);
        platform::IsNetworkDeviceText(device_) && !missing.empty()) {
        Complain(device_ + ": " + missing);
        return StatusUsage;
    }
    link_.SetComIndex(uint8_t(com - 1));
    link_.SetBoardAddress(char('0' + address));
    link_.InitLink([this](const std::string& line) { log_.push_back(line); });
    // serve owns its line: another serve's share is no line to own.
    link_.SetOwnLineOnly(o_.action == Action::Serve);
    const BringUpResult up = link_.OpenLink();
    if (!up.sharedByHolder.empty()) {
        Complain("the port cannot be opened: " + device_ + " is served by " + up.heldBy + ", which shares it at "
            + up.sharedByHolder + "; a line has one serve (reach its boards through that share)");
        return StatusPortFailed;
    }
    // Through the share of the program that holds the port, or why a socket
    // under the share's name was refused: said once, here.
    if (!up.shareNote.empty())
        Complain(up.shareNote);
    // watch and serve wait for a device that is not there yet, as the window does.
    if (up.Up() || ((o_.action == Action::Watch || o_.action == Action::Serve) && link_.WaitingForDevice()))
        return StatusDone;

    std::string reason = up.openFailure;
    if (reason.empty()) {  // the bring-up's steps with their codes
        reason = "COM" + std::to_string(com) + " (" + device_ + ") could not be brought up:";
        for (int step = BringUpResult::SetParam; step <= BringUpResult::Connect; ++step) {
            reason += " " + (StepLabel(step) + std::to_string(up.codes[step - 1]));
            if (step == BringUpResult::SetParam && !link_.ChannelDescription().empty())
                reason += " " + link_.ChannelDescription();
        }
    }
    // Who has the port, when someone has: the console, a terminal program.
    if (!up.heldBy.empty())
        reason += " - held by " + up.heldBy;
    Complain("the port cannot be opened: " + reason);
    return StatusPortFailed;
}

std::string Run::Target() const { return "board " + std::string(1, link_.BoardAddress()) + " on " + device_; }

// Why an exchange did not answer, from its outcome.
std::string Run::FailureText(const ExchangeResult& result) const
{
    if (result.outcome == Outcome::DeviceGone)
        return device_ + " " + DeviceGoneWords;
    // A request that never left says so, not that the board kept silent.
    if (!link_.RequestWriteFailure().empty())
        return "the request could not be written to " + device_ + " (" + link_.RequestWriteFailure() + ")";
    return ExplainedReason(result.outcome);
}

std::string Run::AttemptFailure(const Board::Exchange& x, Query query) const
{
    if (!x.result.Answered())
        return FailureText(x.result);
    return std::string(Board::OtherLayout.reason) + " \"" + x.answer + "\" (not a whole " + QueryName(query)
        + " answer)";
}

// One query to the board at address, asked again after a failure up to
// --retries more times. With silenceIsFinal an address that stays silent is
// not asked again: in a scan silence means that no board is there.
Asked Run::Ask(Query query, char address, bool silenceIsFinal, Board::Exchange& x, std::string& failure)
{
    Asked asked = Asked::Failed;
    for (int attempt = 0; attempt <= o_.retries; ++attempt) {
        x = Board::RunExchange(link_, Board::CommandOf(query), {}, address);
        if (x.fits)
            return Asked::Answered;
        failure = AttemptFailure(x, query);
        const bool silent = x.result.outcome == Outcome::NoAnswer;
        asked = silent ? Asked::Silent : Asked::Failed;
        if (x.result.outcome == Outcome::DeviceGone || (silent && silenceIsFinal))
            break;
    }
    return asked;
}

int Run::Read()
{
    std::vector<Field> fields;
    for (const Query query : o_.queries) {
        std::string failure;
        Board::Exchange x;
        if (Ask(query, link_.BoardAddress(), false, x, failure) != Asked::Answered) {
            Print(fields);  // what did answer
            const int asked = o_.retries + 1;
            Complain(std::string(QueryName(query)) + " query to " + Target() + ", asked "
                + (asked == 1 ? std::string("once") : std::to_string(asked) + " times") + ": " + failure);
            return StatusNoAnswer;
        }
        const std::vector<Field> values = AnswerFields(query, x.readings);
        fields.insert(fields.end(), values.begin(), values.end());
    }
    Print(fields);
    return StatusDone;
}

// A command goes out once: the board may have carried it out even when its
// answer was lost, and a second "lap" or "start" would do something else.
int Run::Command()
{
    // The set clock's payload is --at's time, or empty for the PC's time
    // as the request goes out; any other command's is what follows its character.
    const bool setClock = o_.action == Action::SetClock;
    const Board::Command& command
        = setClock ? Board::CommandOf(Board::CommandId::SetClock) : *Board::CommandByLetter(o_.commandText.at(0));
    const std::string payload
        = setClock ? (o_.at ? Board::SetClockDigits(*o_.at) : std::string()) : o_.commandText.substr(1);
    const Board::Exchange x = Board::RunExchange(link_, command, payload, link_.BoardAddress());
    if (x.attempt == Board::Attempt::Refused) {
        Complain(o_.commandName + ": refused, the text holds a control character");
        return StatusUsage;
    }
    const ExchangeResult& result = x.result;
    // The set-clock answer is the board's clock, as "Nastav" shows it.
    const std::vector<Field> fields = setClock ? AnswerFields(Query::Clock, x.readings) : std::vector<Field>();
    Print(fields);
    if (result.Answered())
        return StatusDone;
    Complain(o_.commandName + " to " + Target() + ", sent once and not again: " + FailureText(result));
    return StatusNoAnswer;
}

int Run::Scan()
{
    std::vector<BoardFound> found;
    std::vector<std::string> failures;
    for (int address = 0; address < BoardAddresses && !link_.WaitingForDevice(); ++address) {
        std::string failure;
        Board::Exchange x;
        const Asked asked = Ask(Query::Clock, char('0' + address), true, x, failure);
        if (asked == Asked::Answered)
            found.push_back({address, *x.readings.clock});
        else if (asked == Asked::Failed)
            failures.push_back("address " + std::to_string(address) + ": " + failure);
    }
    std::fputs((o_.json ? ScanJson(found) : ScanText(found)).c_str(), stdout);
    for (const std::string& failure : failures)
        Complain(failure);
    if (found.empty())
        Complain("no board answered a clock query on " + device_ + " at addresses 0 to 7");
    return found.empty() || !failures.empty() ? StatusNoAnswer : StatusDone;
}

void Run::Print(std::vector<Field> fields) const
{
    SortFields(fields);
    std::fputs((o_.json ? FieldsJson(fields) : FieldsText(fields)).c_str(), stdout);
}

// Paths, process names and answers in the text come from outside: no byte of
// them may act on the terminal.
void Run::Complain(const std::string& text) const
{
    std::fprintf(stderr, "%s: %s\n", program_.c_str(), TerminalText(text).c_str());
}

}  // namespace

int Main(int argc, char* argv[])
{
    const std::string program = platform::ProgramName(argc > 0 && argv[0] ? argv[0] : "", "merovin-cli");
    platform::IgnoreBrokenPipes();
    const Options options = ParseArguments(argc, argv);
    if (options.help || options.version) {
        std::fputs((options.help ? UsageText(program) : shell::VersionText(program)).c_str(), stdout);
        return shell::EndOutput(program, StatusDone, StatusOutputFailed);
    }
    if (!options.error.empty())
        return shell::UsageError(program, TerminalText(options.error));
    if (options.action == Action::Ports) {
        const platform::MachinePorts machine = platform::ListMachinePorts(options.settingsPath);
        if (!machine.settings)
            std::fprintf(stderr, "%s: %s\n", program.c_str(), TerminalText(machine.settings.Reason()).c_str());
        std::fputs((options.json ? PortsJson(machine.ports) : PortsText(machine.ports)).c_str(), stdout);
        return shell::EndOutput(program, StatusDone, StatusOutputFailed);
    }

    InitUnits();
    int status;
    {
        Run run(options, program);
        status = run.Execute();
    }
    platform::RunShutdownSteps();
    return shell::EndOutput(program, status, StatusOutputFailed);
}

}  // namespace cli
