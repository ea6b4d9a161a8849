// The window: its creation and close, and the handlers that only record an
// operator's request or set a switch. FormShow, RadioGroup1Click and
// Timer1Timer (link set-up and polling) are in UHlavLink.cpp.
#include "window/UHlav.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>

#include "platform/IniFile.h"
#include "platform/TimedLogFile.h"
#include "protocol/LinkSettings.h"
#include "support/CRTmemo.h"
#include "window/ErrorBox.h"
#include "window/Memo.h"
#include "window/RadioGroup.h"
#include "window/SpinEdit.h"
#include "window/WindowOptions.h"
#include "window/WindowTimer.h"

TForm1* Form1 = nullptr;

namespace {
constexpr double DesignDpi = 120.0;
}

TForm1::TForm1(const std::string& settingsPath, const std::string& logPath, QWidget* parent)
    : QWidget(parent)
    , settingsPath_(settingsPath)
    , logPath_(logPath)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        scale_ = screen->logicalDotsPerInch() / DesignDpi;
    CreateControls();
    DescribeControls();
    ConnectHandlers();
    FormCreate();
    CentreOnScreen();
}

TForm1::~TForm1()
{
    // The log outlives the window; nothing may be written into its memo or its file copy after this.
    if (LogCopy)
        SetLineSink(nullptr);
    if (BoundMemo == Memo1)
        AssignMemo(LogFile, nullptr);
}

int TForm1::Scaled(int designPixels) const { return qRound(designPixels * scale_); }

void TForm1::ConnectHandlers()
{
    const std::pair<QPushButton*, void (TForm1::*)()> buttons[] = {
        {ButtonStart0, &TForm1::ButtonStart0Click},
        {ButtonMezi00, &TForm1::ButtonMezi00Click},
        {ButtonMezi01, &TForm1::ButtonMezi01Click},
        {ButtonMezi02, &TForm1::ButtonMezi02Click},
        {ButtonMezi03, &TForm1::ButtonMezi03Click},
        {ButtonNuluj0, &TForm1::ButtonNuluj0Click},
        {ButtonNuluj1, &TForm1::ButtonNuluj1Click},
        {ButtonStart1, &TForm1::ButtonStart1Click},
        {ButtonMezi10, &TForm1::ButtonMezi10Click},
        {ButtonMezi11, &TForm1::ButtonMezi11Click},
        {ButtonMezi12, &TForm1::ButtonMezi12Click},
        {ButtonMezi13, &TForm1::ButtonMezi13Click},
        {Button1, &TForm1::Button1Click},
        {Button3, &TForm1::Button3Click},
        {Button5, &TForm1::Button5Click},
        {Button6, &TForm1::Button6Click},
    };
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, handler);
    connect(RadioGroupModZobr, &TRadioGroup::Click, this, &TForm1::RadioGroupModZobrClick);
    connect(RadioGroup1, &TRadioGroup::Click, this, &TForm1::RadioGroup1Click);
    connect(SpinEdit1, &TSpinEdit::Change, this, &TForm1::SpinEdit1Change);
    // Every change of the box's state, as the operator's click does.
    connect(CheckBoxOdpov, &QCheckBox::toggled, this, &TForm1::CheckBoxOdpovClick);
    connect(Timer1, &TWindowTimer::Timer, this, &TForm1::Timer1Timer);
}

void TForm1::CentreOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PageControl1->setGeometry(rect());
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        // The link comes up right after the window has appeared, so that the
        // operator sees it (and its log) during the bring-up's one-second pause.
        QMetaObject::invokeMethod(this, &TForm1::FormShow, Qt::QueuedConnection);
    }
}

// A failed write keeps the window open; the box tells why. The next close
// request runs FormClose again from its start.
void TForm1::closeEvent(QCloseEvent* event)
{
    try {
        FormClose();
    } catch (const std::exception& e) {
        event->ignore();
        ShowErrorBox(this, QString::fromLocal8Bit(e.what()));
        return;
    }
    event->accept();
}

void TForm1::FormCreate()
{
    SettingsFile = std::make_unique<TIniFile>(settingsPath_);
    const LinkSettings settings = ReadLinkSettings(*SettingsFile);
    Link.SetComIndex(settings.comIndex);
    // A text other than "0" raises SpinEdit1Change, which sets the board address.
    SpinEdit1->SetValue(settings.address);
    SettingsNotes = settings.notes;  // said on the log page once it is bound
    if (const std::string path = LogFilePath(logPath_, *SettingsFile); !path.empty()) {
        LogCopy = std::make_unique<platform::TimedLogFile>(path);
        // The operator hears of a failing log file once, again only after it took a line.
        SetLineSink([file = LogCopy.get(), failing = false](const std::string& line) mutable {
            const platform::Status written = file->Append(line);
            const bool news = !written && !failing;
            failing = !written;
            return news ? written.Reason() : std::string();
        });
    }
}

// A close that comes after the settings were written (the window is
// already going away) finds SettingsFile released and writes nothing.
void TForm1::FormClose()
{
    if (!SettingsFile)
        return;
    if (Health.MetricsAsked())
        (void)Health.WriteMetrics();  // the counts as they stand at the end; the window says nothing of it
    SettingsFile->WriteInteger("General", "COM", Link.ComIndex());
    SettingsFile->WriteInteger("General", "ADR", SpinEdit1->Value());
    SettingsFile.reset();
}

std::string TForm1::CloseAtSessionEnd()
{
    std::string failure;
    try {
        FormClose();
    } catch (const std::exception& e) {
        failure = e.what();
        SettingsFile.reset();  // the close below then finds nothing to write and goes ahead
    }
    close();
    return failure;
}

// Command buttons: each records its request by disabling itself; the
// polling cycle sends it and enables the button again.
void TForm1::ButtonStart0Click() { ButtonStart0->setEnabled(false); }
void TForm1::ButtonMezi00Click() { ButtonMezi00->setEnabled(false); }
void TForm1::ButtonMezi01Click() { ButtonMezi01->setEnabled(false); }
void TForm1::ButtonMezi02Click() { ButtonMezi02->setEnabled(false); }
void TForm1::ButtonMezi03Click() { ButtonMezi03->setEnabled(false); }
void TForm1::ButtonNuluj0Click() { ButtonNuluj0->setEnabled(false); }
void TForm1::ButtonNuluj1Click() { ButtonNuluj1->setEnabled(false); }
void TForm1::ButtonStart1Click() { ButtonStart1->setEnabled(false); }
void TForm1::ButtonMezi10Click() { ButtonMezi10->setEnabled(false); }
void TForm1::ButtonMezi11Click() { ButtonMezi11->setEnabled(false); }
void TForm1::ButtonMezi12Click() { ButtonMezi12->setEnabled(false); }
void TForm1::ButtonMezi13Click() { ButtonMezi13->setEnabled(false); }

void TForm1::RadioGroupModZobrClick() { RadioGroupModZobr->setEnabled(false); }

void TForm1::SpinEdit1Change() { Link.SetBoardAddress(char(uint8_t(48u + unsigned(SpinEdit1->Value())))); }

void TForm1::CheckBoxOdpovClick() { Link.SetLogAnswers(CheckBoxOdpov->isChecked()); }

void TForm1::Button1Click() { Memo1->Clear(); }

void TForm1::Button3Click() { StopPolling = true; }

void TForm1::Button5Click()
{
    Timer1->SetEnabled(true);
    StopPolling = false;
}

void TForm1::Button6Click() { Timer1->SetEnabled(true); }

// moc's code for the Qt class of UHlav.h, compiled with this file (cmake/BuildSpeed.cmake).
#include "moc_UHlav.cpp"
