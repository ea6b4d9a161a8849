// The console's one window: the board page (display fields, query switches,
// command buttons, send boxes) and the log page (log, polling buttons, port).
#pragma once
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/CommandTable.h"
#include "protocol/Exchange.h"
#include "protocol/prik_232.h"
#include "telemetry/LinkHealth.h"
#include "window/FieldTexts.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TIniFile;
class TLinkPanel;
namespace platform {
class TimedLogFile;
}
class TMaskEdit;
class TMemo;
class TNumberEdit;
class TRadioGroup;
class TSpinEdit;
class TWindowTimer;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Builds the controls, switches Timer1 on and runs FormCreate, which
    // reads the settings file at settingsPath. logPath (the --log option)
    // names the log file instead of the settings' [Log] File=.
    explicit TForm1(const std::string& settingsPath, const std::string& logPath = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as in the window layout.
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;

    QGroupBox* GroupBox3;
    QPushButton* ButtonStart0;
    QPushButton* ButtonMezi00;
    QPushButton* ButtonMezi01;
    QPushButton* ButtonMezi02;
    QPushButton* ButtonMezi03;
    QPushButton* ButtonStart1;
    QPushButton* ButtonMezi10;
    QPushButton* ButtonMezi11;
    QPushButton* ButtonMezi12;
    QPushButton* ButtonMezi13;
    QPushButton* ButtonNuluj0;
    QPushButton* ButtonNuluj1;
    TRadioGroup* RadioGroupModZobr;

    QGroupBox* GroupBox2;
    TRadioGroup* RadioGroupStop0;
    QLineEdit* EditMask0;
    QLabel* Label1;
    QLineEdit* EditStav0;
    QLabel* Label4;
    QLineEdit* EditMezi00;
    QLineEdit* EditMezi01;
    QLineEdit* EditMezi02;
    QLineEdit* EditMezi03;
    TRadioGroup* RadioGroupStop1;
    QLineEdit* EditMask1;
    QLabel* Label5;
    QLineEdit* EditStav1;
    QLabel* Label6;
    QLineEdit* EditMezi10;
    QLineEdit* EditMezi11;
    QLineEdit* EditMezi12;
    QLineEdit* EditMezi13;
    QCheckBox* CheckBoxMezi;

    QGroupBox* GroupBox7;
    TNumberEdit* NumberEdit1;
    QCheckBox* CheckBoxOut0;
    TSpinEdit* SpinEdit1;
    QLabel* Label7;
    QGroupBox* GroupBox5;
    TMaskEdit* MaskEditMaska;
    QCheckBox* CheckBoxMaska;
    QGroupBox* GroupBox6;
    QLineEdit* Edit1;
    QCheckBox* CheckBoxText;
    QGroupBox* GroupBoxTemp;
    QLineEdit* EditTemp;
    QCheckBox* CheckBoxTemp;
    QGroupBox* GroupBox4;
    QLineEdit* EditVstupy0;
    QLineEdit* EditVstupy1;
    QCheckBox* CheckBoxVstupy;
    QGroupBox* GroupBoxCas;
    QLineEdit* EditCasPc;
    QLabel* Label3;
    QLineEdit* EditCasDeska;
    QLabel* Label2;
    QCheckBox* CheckBoxCas;
    QCheckBox* CheckBoxNastavCas;
    QGroupBox* GroupBox1;
    QLineEdit* EditStop0;
    QLineEdit* EditStop1;
    QCheckBox* CheckBoxStop;

    TMemo* Memo1;
    QPushButton* Button1;
    QCheckBox* CheckBoxOdpov;
    QPushButton* Button3;
    QPushButton* Button5;
    QPushButton* Button6;
    TRadioGroup* RadioGroup1;
    TLinkPanel* LinkPanel1;  // the link's health, under the log page's buttons

    TWindowTimer* Timer1;

    // Window unit state.
    BoardLink Link;                          // the link to the board, brought up by FormShow
    LinkHealth Health;                       // its counters, readings and metrics file
    TFieldTexts FieldTexts;                  // the answers' texts, set together at a tick's end
    std::unique_ptr<TIniFile> SettingsFile;  // from FormCreate to the first completed FormClose
    // What FormCreate found in the settings file and did not use as written.
    std::vector<std::string> SettingsNotes;
    // Copy of the log page with times, when --log or [Log] File= names one.
    std::unique_ptr<platform::TimedLogFile> LogCopy;
    bool StopPolling = false;  // set by "Stop", cleared by "Start"

    // Handlers.
    void FormCreate();
    void FormShow();
    // Throws EIniFileException when the settings cannot be written.
    void FormClose();
    // The close at the end of a session (a signal): as the operator's close,
    // except that settings that cannot be written neither keep the window
    // open nor show the error box, which nobody may be there to click.
    // Returns why the settings were not written, or "" when they were.
    std::string CloseAtSessionEnd();
    void Timer1Timer();
    void RadioGroup1Click();

    void ButtonStart0Click();
    void ButtonMezi00Click();
    void ButtonMezi01Click();
    void ButtonMezi02Click();
    void ButtonMezi03Click();
    void ButtonNuluj0Click();
    void ButtonNuluj1Click();
    void ButtonStart1Click();
    void ButtonMezi10Click();
    void ButtonMezi11Click();
    void ButtonMezi12Click();
    void ButtonMezi13Click();
    void RadioGroupModZobrClick();
    void SpinEdit1Change();
    void CheckBoxOdpovClick();
    void Button1Click();
    void Button3Click();
    void Button5Click();
    void Button6Click();

    // Pixels on this screen of a length in the 120-pixels-per-inch design.
    int Scaled(int designPixels) const;
    double Scale() const { return scale_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateControls();    // UHlavLayout.cpp
    void DescribeControls();  // UHlavAccess.cpp
    void ConnectHandlers();
    void CentreOnScreen();

    // The link and the polling cycle (UHlavLink.cpp).
    void BringUpLink();
    void RunTick();
    void RunStep(const Board::Command& command);
    void ShowPcTime();
    // The command's exchange with the board of the address field.
    Board::Exchange Ask(
        const Board::Command& command, const std::string& payload = {}, const std::function<void()>& sent = {});
    // A one-shot request: pending while `pending`; sent with its payload and
    // done once tried (`clear` is told whether the request stays pending).
    template<typename Clear>
    void SendOnce(const Board::Command& command, bool pending, const std::string& payload, Clear clear);

    std::string settingsPath_;
    std::string logPath_;
    double scale_ = 1.0;
    bool shown_ = false;
    bool ticking_ = false;     // a polling tick is running
    bool bringingUp_ = false;  // a link bring-up is running
    bool portChosen_ = false;  // a port was chosen while one of them ran
};

// The one window of the program, set by the program's start.
extern TForm1* Form1;
