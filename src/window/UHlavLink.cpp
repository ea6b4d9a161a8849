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

bool TForm1::Ask(const Board::Command& command, const std::string& text)
{
    // A text the link refuses (a control byte in it) is not asked at all.
    if (!Link.SendCommand(text))
        return false;
    return Link.ReadAnswer().Answered() && Board::Decodable(Link.Answer(), command.answerLetter, command.answerLength);
}

template<typename Clear>
void TForm1::SendOnce(const Board::Command& command, bool pending, const std::string& text, Clear clear)
{
    if (!pending)
        return;
    Ask(command, text);
    // Done once tried; one that met a device going away during this tick
    // stays pending for the device's return.
    clear(Link.WaitingForDevice());
}

void TForm1::FormShow()
{
    // Every exchange the link ends is counted, with the answer's readings.
    Link.SetExchangeObserver([this](const std::string& command, const ExchangeResult& result) {
        Health.Observe(command, result, Link.Answer());
    });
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
    Health.SetLabels(platform::PortDevicePath(Link.ComIndex() + 1), Link.BoardAddress());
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
    const std::string letter(1, command.letter);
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
        if (CheckBoxMezi->isChecked() && Ask(command, letter)) {
            ShowLapBlock(FieldTexts,
                {RadioGroupStop0, EditMask0, EditStav0, {EditMezi00, EditMezi01, EditMezi02, EditMezi03}},
                LapBlock(Link.Answer(), 0));
            ShowLapBlock(FieldTexts,
                {RadioGroupStop1, EditMask1, EditStav1, {EditMezi10, EditMezi11, EditMezi12, EditMezi13}},
                LapBlock(Link.Answer(), 1));
        }
        return;
    case CommandId::Clock:
        if (CheckBoxCas->isChecked()) {
            ShowPcTime();  // before the exchange, whatever its outcome
            if (Ask(command, letter))
                FieldTexts.Show(EditCasDeska, ClockText(Link.Answer()));
        }
        return;
    case CommandId::Stopwatches:
        if (CheckBoxStop->isChecked() && Ask(command, letter)) {
            FieldTexts.Show(EditStop0, TimeFieldText(Link.Answer(), 2));
            FieldTexts.Show(EditStop1, TimeFieldText(Link.Answer(), 9));
        }
        return;
    case CommandId::SetClock:
        // The PC's time goes out as late as it can, so it is shown after the
        // request and before its answer.
        if (CheckBoxNastavCas->isChecked()) {
            Link.SendSetTime();
            ShowPcTime();
            if (Link.ReadAnswer().Answered() && Decodable(Link.Answer(), command.answerLetter, command.answerLength))
                FieldTexts.Show(EditCasDeska, ClockText(Link.Answer()));
            CheckBoxNastavCas->setChecked(Link.WaitingForDevice());
        }
        return;
    case CommandId::Inputs:
        if (CheckBoxVstupy->isChecked() && Ask(command, letter)) {
            FieldTexts.Show(EditVstupy0, InputPortText(Link.Answer(), 0));
            FieldTexts.Show(EditVstupy1, InputPortText(Link.Answer(), 1));
        }
        return;
    case CommandId::Temperature:
        if (CheckBoxTemp->isChecked() && Ask(command, letter)) {
            const char separator = QLocale().decimalPoint().at(0).toLatin1();
            FieldTexts.Show(EditTemp, TemperatureText(Link.Answer(), separator ? separator : '.'));
        }
        return;
    case CommandId::Text:
        SendOnce(command, CheckBoxText->isChecked(), DisplayTextCommand(Edit1->text().toLatin1().toStdString()),
            untick(CheckBoxText));
        return;
    case CommandId::Mask:
        SendOnce(command, CheckBoxMaska->isChecked(), MaskCommand(MaskEditMaska->Text().toLatin1().toStdString()),
            untick(CheckBoxMaska));
        return;
    case CommandId::Out0:
        SendOnce(command, CheckBoxOut0->isChecked(), Out0Command(NumberEdit1->Value()), untick(CheckBoxOut0));
        return;
    case CommandId::Mode:
        SendOnce(command, !RadioGroupModZobr->isEnabled(), DisplayModeCommand(RadioGroupModZobr->ItemIndex()),
            [this](bool pending) { RadioGroupModZobr->setEnabled(!pending); });
        return;
    default:
        for (const auto& [id, button] : buttons)
            if (id == command.id)
                SendOnce(
                    command, !button->isEnabled(), letter, [button](bool pending) { button->setEnabled(!pending); });
        return;
    }
}
