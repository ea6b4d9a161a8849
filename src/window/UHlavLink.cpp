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

#include "protocol/BoardCommands.h"
#include "protocol/prik_232.h"
#include "support/TimerW.h"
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

// Shows a decoded text in a field; a field whose text stays is not touched,
// so that it is not repainted four times a second for nothing.
void Show(QLineEdit* field, const std::string& s)
{
    const QString text = QString::fromLatin1(s.data(), qsizetype(s.size()));
    if (field->text() != text)
        field->setText(text);
}

// The controls of one stopwatch's block of the lap answer.
struct LapControls {
    TRadioGroup* state;
    QLineEdit* mask;
    QLineEdit* stateBits;
    QLineEdit* laps[4];
};

void ShowLapBlock(const LapControls& c, const Board::LapBlockTexts& b)
{
    c.state->SetItemIndex(b.stateIndex);
    Show(c.mask, b.mask);
    Show(c.stateBits, b.stateBits);
    for (int i = 0; i < 4; ++i)
        Show(c.laps[i], b.laps[i]);
}

}  // namespace

bool TForm1::ExchangeChar(char command)
{
    Link.SendCommandChar(command);
    return Link.ReadAnswer().Answered();
}

bool TForm1::Exchange(const std::string& command)
{
    Link.SendCommand(command);
    return Link.ReadAnswer().Answered();
}

bool TForm1::AnswerIs(bool read, char letter, size_t length) const
{
    return read && Board::Decodable(Link.Answer(), letter, length);
}

void TForm1::FormShow()
{
    Link.InitLink(Memo1);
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
    RunTick();
    ticking_ = false;
    if (!StopPolling)
        Timer1->SetEnabled(true);
    if (portChosen_)
        BringUpLink();
}

void TForm1::ShowPcTime() { Show(EditCasPc, Board::PcTimeText(LocalNow(), ':')); }

void TForm1::RunTick()
{
    using namespace Board;

    // While the port's device is away the tick only looks for it: nothing is
    // exchanged, the fields keep their texts and every request stays pending.
    if (!Link.Recover()) {
        if (CheckBoxCas->isChecked())
            ShowPcTime();
        return;
    }
    // A request is done once its exchange was tried; one that met a device
    // going away during this tick stays pending for the device's return.
    const auto tried = [this] { return !Link.WaitingForDevice(); };

    if (CheckBoxMezi->isChecked() && AnswerIs(ExchangeChar('4'), LapLetter, LapLength)) {
        ShowLapBlock({RadioGroupStop0, EditMask0, EditStav0, {EditMezi00, EditMezi01, EditMezi02, EditMezi03}},
            LapBlock(Link.Answer(), 0));
        ShowLapBlock({RadioGroupStop1, EditMask1, EditStav1, {EditMezi10, EditMezi11, EditMezi12, EditMezi13}},
            LapBlock(Link.Answer(), 1));
    }

    if (CheckBoxCas->isChecked()) {
        ShowPcTime();
        if (AnswerIs(ExchangeChar('1'), ClockLetter, ClockLength))
            Show(EditCasDeska, ClockText(Link.Answer()));
    }

    if (CheckBoxStop->isChecked() && AnswerIs(ExchangeChar('3'), StopwatchLetter, StopwatchLength)) {
        Show(EditStop0, TimeFieldText(Link.Answer(), 2));
        Show(EditStop1, TimeFieldText(Link.Answer(), 9));
    }

    if (CheckBoxNastavCas->isChecked()) {
        Link.SendSetTime();
        ShowPcTime();
        if (AnswerIs(Link.ReadAnswer().Answered(), ClockLetter, ClockLength))
            Show(EditCasDeska, ClockText(Link.Answer()));
        CheckBoxNastavCas->setChecked(!tried());
    }

    const std::pair<QPushButton*, char> manual[] = {
        {ButtonStart0, '5'},
        {ButtonMezi00, '6'},
        {ButtonMezi01, '7'},
        {ButtonMezi02, '8'},
        {ButtonMezi03, '9'},
        {ButtonNuluj0, 'F'},
        {ButtonNuluj1, 'G'},
        {ButtonStart1, 'A'},
        {ButtonMezi10, 'B'},
        {ButtonMezi11, 'C'},
        {ButtonMezi12, 'D'},
        {ButtonMezi13, 'E'},
    };
    for (const auto& [button, command] : manual) {
        if (!button->isEnabled()) {
            Exchange(std::string(1, command));
            button->setEnabled(tried());
        }
    }

    if (CheckBoxVstupy->isChecked() && AnswerIs(Exchange("H"), InputsLetter, InputsLength)) {
        Show(EditVstupy0, InputPortText(Link.Answer(), 0));
        Show(EditVstupy1, InputPortText(Link.Answer(), 1));
    }

    if (CheckBoxTemp->isChecked() && AnswerIs(Exchange("I"), TemperatureLetter, TemperatureLength)) {
        const char separator = QLocale().decimalPoint().at(0).toLatin1();
        Show(EditTemp, TemperatureText(Link.Answer(), separator ? separator : '.'));
    }

    if (CheckBoxText->isChecked()) {
        Exchange(DisplayTextCommand(Edit1->text().toLatin1().toStdString()));
        CheckBoxText->setChecked(!tried());
    }

    if (CheckBoxMaska->isChecked()) {
        Exchange(MaskCommand(MaskEditMaska->Text().toLatin1().toStdString()));
        CheckBoxMaska->setChecked(!tried());
    }

    if (CheckBoxOut0->isChecked()) {
        Exchange(Out0Command(NumberEdit1->Value()));
        CheckBoxOut0->setChecked(!tried());
    }

    if (!RadioGroupModZobr->isEnabled()) {
        Exchange(DisplayModeCommand(RadioGroupModZobr->ItemIndex()));
        RadioGroupModZobr->setEnabled(tried());
    }
}
