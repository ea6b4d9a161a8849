// The window's side of the link: the bring-up when the window is first shown
// or a port is chosen, and the polling cycle that talks to the board.
//
// Ticks never overlap. A tick waits inside its exchanges while window events
// are handled, so "Start", "1x" or the end of a bring-up may switch Timer1 on
// and let its event arrive while the tick still runs. Such an event finds the
// cycle busy and returns without touching the timer: the timer stays on and
// fires again one interval later, after the running tick has ended.
//
// A port chosen while a tick or another bring-up runs is recorded (the link's
// ComIndex is set at once) and brought up as soon as that has ended, so the link is
// never taken down under a running exchange. Several choices made meanwhile
// end in one bring-up on the last port chosen.
#include <QCheckBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <ctime>

#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "platform/Ticks.h"
#include "protocol/BoardCommands.h"
#include "protocol/prik_232.h"
#include "support/CRTmemo.h"
#include "support/DisplayText.h"
#include "support/HexX.h"
#include "support/TimerW.h"
#include "window/FieldTexts.h"
#include "window/LinkPanel.h"
#include "window/MaskEdit.h"
#include "window/Memo.h"
#include "window/NumberEdit.h"
#include "window/RadioGroup.h"
#include "window/UHlav.h"
#include "window/WindowTimer.h"

namespace {

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The controls of one stopwatch's block of the lap answer.
struct LapControls {
    TRadioGroup* state;
    QLineEdit* mask;
    QLineEdit* stateBits;
    QLineEdit* laps[4];
};

void ShowLapBlock(TFieldTexts& texts, const LapControls& c, const Board::LapBlockTexts& b)
{
    c.state->SetItemIndex(b.stateIndex);
    texts.Show(c.mask, b.mask);
    texts.Show(c.stateBits, b.stateBits);
    for (int i = 0; i < 4; ++i)
        texts.Show(c.laps[i], b.laps[i]);
}

}  // namespace

Board::Exchange TForm1::Ask(
    const Board::Command& command, const std::string& payload, const std::function<void()>& sent)
{
    // The frame goes to the address the field holds now; its answer is
    // checked against that address, whatever the field is changed to
    // meanwhile.
    return Board::RunExchange(Link, command, payload, Link.BoardAddress(), sent);
}

template<typename Clear>
void TForm1::SendOnce(const Board::Command& command, bool pending, const std::string& payload, Clear clear)
{
    if (!pending)
        return;
    Ask(command, payload);
    // Done once tried; one that met a device going away during this tick,
    // or found it away, stays pending for the device's return.
    clear(Link.WaitingForDevice());
}

void TForm1::FormShow()
{
    // Every exchange the link ends is counted, with the answer's readings.
    Health.Follow(Link);
    Link.InitLink(Memo1);
    for (const std::string& note : SettingsNotes)
        LogLine(note);
    RadioGroup1->SetItemIndex(Link.ComIndex());
}

void TForm1::RadioGroup1Click()
{
    Link.SetComIndex(uint8_t(RadioGroup1->ItemIndex()));
    if (ticking_ || bringingUp_) {
        portChosen_ = true;  // brought up when the running tick or bring-up ends
        return;
    }
    BringUpLink();
}

void TForm1::BringUpLink()
{
    bringingUp_ = true;
    uint8_t used;
    do {
        portChosen_ = false;
        Timer1->SetEnabled(false);
        Delay(1000);
        used = Link.ComIndex();
        Link.OpenLink();
    } while (portChosen_ && Link.ComIndex() != used);
    portChosen_ = false;
    bringingUp_ = false;
    Timer1->SetEnabled(true);
}

void TForm1::Timer1Timer()
{
    if (ticking_ || bringingUp_ || !Link.Channel())
        return;
    ticking_ = true;
    Timer1->SetEnabled(false);
    const uint64_t began = platform::GetMicros();
    FieldTexts.Hold();
    RunTick();
    FieldTexts.Release();
    Health.SetLinkUp(!Link.WaitingForDevice());  // a device gone during the tick
    ticking_ = false;
    if (!StopPolling) {
        Timer1->SetEnabled(true);
        // A refresh of the link panel that would fall inside the next tick
        // is made now, so that its timer does not wake a wait of that tick.
        const auto tickMs = int((platform::GetMicros() - began) / 1000);
        LinkPanel1->RefreshAhead(tickMs + Timer1->Interval());
    }
    if (portChosen_)
        BringUpLink();
}

void TForm1::ShowPcTime() { FieldTexts.Show(EditCasPc, Board::PcTimeText(LocalNow(), ':')); }

void TForm1::RunTick()
{
    // While the port's device is away the tick only looks for it: nothing is
    // exchanged, the fields keep their texts and every request stays pending.
    Health.SetLabels(platform::PortDevicePath(Link.LinkedComIndex() + 1), Link.BoardAddress());
    const bool up = Link.Recover();
    Health.SetLinkUp(up);
    if (!up) {
        if (CheckBoxCas->isChecked())
            ShowPcTime();
        return;
    }
    for (const Board::Command& command : Board::Commands)
        RunStep(command);
}

// One step of the tick: the command when its box is ticked or its request
// pending, and its answer shown.
void TForm1::RunStep(const Board::Command& command)
{
    using namespace Board;
    const std::pair<CommandId, QPushButton*> buttons[] = {
        {CommandId::Start0, ButtonStart0},
        {CommandId::Lap00, ButtonMezi00},
        {CommandId::Lap01, ButtonMezi01},
        {CommandId::Lap02, ButtonMezi02},
        {CommandId::Lap03, ButtonMezi03},
        {CommandId::Reset0, ButtonNuluj0},
        {CommandId::Reset1, ButtonNuluj1},
        {CommandId::Start1, ButtonStart1},
        {CommandId::Lap10, ButtonMezi10},
        {CommandId::Lap11, ButtonMezi11},
        {CommandId::Lap12, ButtonMezi12},
        {CommandId::Lap13, ButtonMezi13},
    };
    const auto untick = [](QCheckBox* box) { return [box](bool pending) { box->setChecked(pending); }; };

    switch (command.id) {
    case CommandId::Laps:
        if (CheckBoxMezi->isChecked())
            if (const auto laps = Ask(command).readings.laps) {
                ShowLapBlock(FieldTexts,
                    {RadioGroupStop0, EditMask0, EditStav0, {EditMezi00, EditMezi01, EditMezi02, EditMezi03}},
                    (*laps)[0]);
                ShowLapBlock(FieldTexts,
                    {RadioGroupStop1, EditMask1, EditStav1, {EditMezi10, EditMezi11, EditMezi12, EditMezi13}},
                    (*laps)[1]);
            }
        return;
    case CommandId::Clock:
        if (CheckBoxCas->isChecked()) {
            ShowPcTime();  // before the exchange, whatever its outcome
            if (const auto clock = Ask(command).readings.clock)
                FieldTexts.Show(EditCasDeska, *clock);
        }
        return;
    case CommandId::Stopwatches:
        if (CheckBoxStop->isChecked())
            if (const auto times = Ask(command).readings.stopwatches) {
                FieldTexts.Show(EditStop0, (*times)[0]);
                FieldTexts.Show(EditStop1, (*times)[1]);
            }
        return;
    case CommandId::SetClock:
        // The PC's time goes out as late as it can, so it is shown after the
        // request and before its answer (and in its place, when the device
        // is away and nothing goes out).
        if (CheckBoxNastavCas->isChecked()) {
            const auto x = Ask(command, {}, [this] { ShowPcTime(); });
            if (!x.Tried())
                ShowPcTime();
            if (x.readings.clock)
                FieldTexts.Show(EditCasDeska, *x.readings.clock);
            CheckBoxNastavCas->setChecked(Link.WaitingForDevice());
        }
        return;
    case CommandId::Inputs:
        if (CheckBoxVstupy->isChecked())
            if (const auto inputs = Ask(command).readings.inputs) {
                FieldTexts.Show(EditVstupy0, ByteBits(uint8_t((*inputs)[0])));
                FieldTexts.Show(EditVstupy1, ByteBits(uint8_t((*inputs)[1])));
            }
        return;
    case CommandId::Temperature:
        if (CheckBoxTemp->isChecked())
            if (const auto hundredths = Ask(command).readings.temperatureHundredths) {
                const char separator = QLocale().decimalPoint().at(0).toLatin1();
                FieldTexts.Show(EditTemp, TemperatureText(*hundredths, separator ? separator : '.'));
            }
        return;
    case CommandId::Text:
        // Edit1 takes only what the board can show; a text set past its
        // check is refused on the log page and sends nothing.
        if (CheckBoxText->isChecked()) {
            const DisplayBytes text = DisplayTextBytes(Edit1->text().toStdString());
            if (!text.Shown()) {
                LogLine("Text refused: " + text.refusal);
                CheckBoxText->setChecked(false);
                return;
            }
            SendOnce(command, true, text.bytes, untick(CheckBoxText));
        }
        return;
    case CommandId::Mask:
        SendOnce(
            command, CheckBoxMaska->isChecked(), MaskEditMaska->Text().toLatin1().toStdString(), untick(CheckBoxMaska));
        return;
    case CommandId::Out0:
        SendOnce(command, CheckBoxOut0->isChecked(), Out0Digits(NumberEdit1->Value()), untick(CheckBoxOut0));
        return;
    case CommandId::Mode:
        SendOnce(command, !RadioGroupModZobr->isEnabled(), ModeLetter(RadioGroupModZobr->ItemIndex()),
            [this](bool pending) { RadioGroupModZobr->setEnabled(!pending); });
        return;
    default:
        for (const auto& [id, button] : buttons)
            if (id == command.id)
                SendOnce(command, !button->isEnabled(), {}, [button](bool pending) { button->setEnabled(!pending); });
        return;
    }
}
