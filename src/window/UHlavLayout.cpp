// The window's controls: names, captions, initial texts and states, and
// their places and sizes. Places and sizes are those of a design at 120
// pixels per inch, scaled to the screen's logical DPI (0.8 at 96 DPI).
//
// Fonts: the design's "MS Sans Serif" (and the log's "Arial") is not on
// Linux. The application's default sans family (DejaVu Sans on Debian) is
// used instead at the design's 13 pixels, scaled, and narrowed to 85 % of
// its width: DejaVu Sans is about a fifth wider than the design's font, and
// at full width captions such as "OdesliMasku" and "Odeslat" do not fit
// their check boxes. Edit1's fixed-pitch "Courier New" becomes the system's
// fixed-pitch font (DejaVu Sans Mono) at 17 pixels, scaled.
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <iterator>
#include <string_view>

#include "protocol/BoardCommands.h"
#include "window/ConsoleStyle.h"
#include "window/DisplayTextValidator.h"
#include "window/LinkPanel.h"
#include "window/MaskEdit.h"
#include "window/Memo.h"
#include "window/NumberEdit.h"
#include "window/RadioGroup.h"
#include "window/SpinEdit.h"
#include "window/UHlav.h"
#include "window/WindowTimer.h"

namespace {
constexpr int DesignWidth = 800;
constexpr int DesignHeight = 550;
constexpr int DesignFontPixels = 13;
constexpr int DesignFixedFontPixels = 17;

// The stopwatch states as the board names them, marked for translation.
constexpr const char* StateCaptions[] = {QT_TRANSLATE_NOOP("TForm1", "STOP"), QT_TRANSLATE_NOOP("TForm1", "MEZICASY"),
    QT_TRANSLATE_NOOP("TForm1", "HOTOVO")};
static_assert(std::size(StateCaptions) == std::size(Board::StopwatchStateNames));
static_assert(std::string_view(StateCaptions[0]) == Board::StopwatchStateNames[0]
    && std::string_view(StateCaptions[1]) == Board::StopwatchStateNames[1]
    && std::string_view(StateCaptions[2]) == Board::StopwatchStateNames[2]);
}  // namespace

void TForm1::CreateControls()
{
    setWindowTitle(QString());

    QFont sans = QApplication::font();
    sans.setPixelSize(Scaled(DesignFontPixels));
    sans.setStretch(85);  // synthesised where the family has no narrow face
    setFont(sans);

    // Edges are scaled, not sizes, so that controls that touch in the design
    // still touch and never overlap after rounding.
    auto place = [this](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(
            QRect(QPoint(Scaled(left), Scaled(top)), QPoint(Scaled(left + width) - 1, Scaled(top + height) - 1)));
    };
    auto group = [&](QWidget* parent, const char* name, const QString& caption, int l, int t, int w, int h) {
        auto* g = new QGroupBox(caption, parent);
        place(g, name, l, t, w, h);
        return g;
    };
    auto button = [&](QWidget* parent, const char* name, const QString& caption, int l, int t, int w, int h) {
        auto* b = new QPushButton(caption, parent);
        place(b, name, l, t, w, h);
        return b;
    };
    // Display fields start with their own name as their text.
    auto edit = [&](QWidget* parent, const char* name, int l, int t, int w, int h) {
        auto* e = new QLineEdit(QLatin1String(name), parent);
        place(e, name, l, t, w, h);
        e->setCursorPosition(0);
        return e;
    };
    auto check
        = [&](QWidget* parent, const char* name, const QString& caption, bool ticked, int l, int t, int w, int h) {
              auto* c = new QCheckBox(caption, parent);
              c->setChecked(ticked);
              place(c, name, l, t, w, h);
              return c;
          };
    auto label = [&](QWidget* parent, const char* name, const QString& caption, int l, int t, int w, int h) {
        auto* x = new QLabel(caption, parent);
        x->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        place(x, name, l, t, w, h);
        return x;
    };
    auto radio = [&](QWidget* parent, const char* name, const QString& caption, const QStringList& items, int l, int t,
                     int w, int h) {
        auto* r = new TRadioGroup(caption, items, parent);
        place(r, name, l, t, w, h);
        return r;
    };

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, tr("TabSheet1"));
    PageControl1->addTab(TabSheet2, tr("TabSheet2"));

    // Board page.
    QWidget* p = TabSheet1;
    GroupBox3 = group(p, "GroupBox3", tr("Manualni aktivace mezicasu"), 8, 8, 273, 185);
    ButtonStart0 = button(GroupBox3, "ButtonStart0", tr("Start 0"), 16, 24, 105, 25);
    ButtonMezi00 = button(GroupBox3, "ButtonMezi00", tr("Mezi 00"), 16, 56, 105, 25);
    ButtonMezi01 = button(GroupBox3, "ButtonMezi01", tr("Mezi 01"), 16, 88, 105, 25);
    ButtonMezi02 = button(GroupBox3, "ButtonMezi02", tr("Mezi 02"), 16, 120, 105, 25);
    ButtonMezi03 = button(GroupBox3, "ButtonMezi03", tr("Mezi 03"), 16, 152, 105, 25);
    ButtonStart1 = button(GroupBox3, "ButtonStart1", tr("Start 1"), 152, 24, 105, 25);
    ButtonMezi10 = button(GroupBox3, "ButtonMezi10", tr("Mezi 10"), 152, 56, 105, 25);
    ButtonMezi11 = button(GroupBox3, "ButtonMezi11", tr("Mezi 11"), 152, 88, 105, 25);
    ButtonMezi12 = button(GroupBox3, "ButtonMezi12", tr("Mezi 12"), 152, 120, 105, 25);
    ButtonMezi13 = button(GroupBox3, "ButtonMezi13", tr("Mezi 13"), 152, 152, 105, 25);
    ButtonNuluj0 = button(p, "ButtonNuluj0", tr("Nulovani 0"), 16, 216, 121, 65);
    ButtonNuluj1 = button(p, "ButtonNuluj1", tr("Nulovani 1"), 152, 216, 121, 65);

    RadioGroupModZobr = radio(p, "RadioGroupModZobr", tr("Rezimy zobrazeni"),
        {tr("A PC"), tr("B Cas"), tr("C Teplota"), tr("D Datum"), tr("E Mereni"), tr("F  Stopky 0"), tr("G  Mezi  00"),
            tr("H Mezi  01"), tr("I Mezi  02"), tr("J Mezi  03"), tr("K Stopky 1"), tr("L Mezi  10"), tr("M Mezi  11"),
            tr("N Mezi  12"), tr("O  Mezi  13")},
        288, 8, 153, 273);

    QStringList states;
    for (const char* name : StateCaptions)
        states << tr(name);
    GroupBox2 = group(p, "GroupBox2", tr("Mezicasy"), 448, 8, 329, 273);
    RadioGroupStop0 = radio(GroupBox2, "RadioGroupStop0", tr("Stavy stopek"), states, 8, 16, 113, 57);
    EditMask0 = edit(GroupBox2, "EditMask0", 8, 80, 65, 24);
    Label1 = label(GroupBox2, "Label1", tr("Maska"), 80, 80, 41, 16);
    EditStav0 = edit(GroupBox2, "EditStav0", 8, 104, 65, 24);
    Label4 = label(GroupBox2, "Label4", tr("Stav"), 80, 104, 27, 16);
    EditMezi00 = edit(GroupBox2, "EditMezi00", 8, 144, 121, 24);
    EditMezi01 = edit(GroupBox2, "EditMezi01", 8, 168, 121, 24);
    EditMezi02 = edit(GroupBox2, "EditMezi02", 8, 192, 121, 24);
    EditMezi03 = edit(GroupBox2, "EditMezi03", 8, 216, 121, 24);
    RadioGroupStop1 = radio(GroupBox2, "RadioGroupStop1", tr("Stavy stopek"), states, 192, 16, 113, 57);
    EditMask1 = edit(GroupBox2, "EditMask1", 192, 80, 65, 24);
    Label5 = label(GroupBox2, "Label5", tr("Maska"), 264, 80, 41, 16);
    EditStav1 = edit(GroupBox2, "EditStav1", 192, 104, 65, 24);
    Label6 = label(GroupBox2, "Label6", tr("Stav"), 264, 104, 27, 16);
    EditMezi10 = edit(GroupBox2, "EditMezi10", 192, 144, 121, 24);
    EditMezi11 = edit(GroupBox2, "EditMezi11", 192, 168, 121, 24);
    EditMezi12 = edit(GroupBox2, "EditMezi12", 192, 192, 121, 24);
    EditMezi13 = edit(GroupBox2, "EditMezi13", 192, 216, 121, 24);
    CheckBoxMezi = check(GroupBox2, "CheckBoxMezi", tr("Nacitat"), true, 128, 248, 97, 17);

    GroupBox7 = group(p, "GroupBox7", tr("Sepnuti OUT0"), 16, 288, 185, 89);
    NumberEdit1 = new TNumberEdit(GroupBox7);
    NumberEdit1->SetLimits(0, 65535);
    NumberEdit1->SetValue(50);
    place(NumberEdit1, "NumberEdit1", 16, 32, 105, 25);
    CheckBoxOut0 = check(GroupBox7, "CheckBoxOut0", tr("Sepnout"), false, 16, 64, 97, 17);

    SpinEdit1 = new TSpinEdit(p);
    SpinEdit1->SetLimits(0, 7);
    SpinEdit1->SetValue(0);
    place(SpinEdit1, "SpinEdit1", 232, 320, 49, 26);
    Label7 = label(p, "Label7", tr("Adresa"), 288, 328, 44, 16);

    GroupBox5 = group(p, "GroupBox5", tr("Masky"), 400, 296, 153, 81);
    MaskEditMaska = new TMaskEdit(2, QLatin1Char('_'), GroupBox5);
    MaskEditMaska->SetText(QStringLiteral("FF"));
    place(MaskEditMaska, "MaskEditMaska", 16, 32, 25, 24);
    CheckBoxMaska = check(GroupBox5, "CheckBoxMaska", tr("OdesliMasku"), false, 48, 32, 97, 17);

    GroupBox6 = group(p, "GroupBox6", tr("Text na display"), 584, 296, 185, 81);
    Edit1 = new QLineEdit(QStringLiteral("  .  .  "), GroupBox6);
    place(Edit1, "Edit1", 16, 29, 89, 28);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPixelSize(Scaled(DesignFixedFontPixels));
    Edit1->setFont(fixed);
    Edit1->setCursorPosition(0);
    // The field takes only what the board can show: its character set, and
    // no control character, which cannot travel inside a frame.
    Edit1->setValidator(new TDisplayTextValidator(Edit1));
    CheckBoxText = check(GroupBox6, "CheckBoxText", tr("Odeslat"), false, 110, 32, 68, 17);

    GroupBoxTemp = group(p, "GroupBoxTemp", tr("Teplota"), 16, 384, 185, 97);
    EditTemp = edit(GroupBoxTemp, "EditTemp", 16, 25, 121, 24);
    CheckBoxTemp = check(GroupBoxTemp, "CheckBoxTemp", tr("Nacitat"), true, 24, 64, 97, 17);

    GroupBox4 = group(p, "GroupBox4", tr("Vstupy"), 216, 384, 153, 97);
    EditVstupy0 = edit(GroupBox4, "EditVstupy0", 16, 16, 121, 24);
    EditVstupy1 = edit(GroupBox4, "EditVstupy1", 16, 40, 121, 24);
    CheckBoxVstupy = check(GroupBox4, "CheckBoxVstupy", tr("Nacitat"), true, 24, 72, 97, 17);

    GroupBoxCas = group(p, "GroupBoxCas", tr("Cas"), 384, 384, 185, 97);
    EditCasPc = edit(GroupBoxCas, "EditCasPc", 8, 16, 121, 24);
    Label3 = label(GroupBoxCas, "Label3", tr("PC"), 136, 17, 18, 16);
    EditCasDeska = edit(GroupBoxCas, "EditCasDeska", 8, 40, 121, 24);
    Label2 = label(GroupBoxCas, "Label2", tr("Deska"), 136, 40, 40, 16);
    CheckBoxCas = check(GroupBoxCas, "CheckBoxCas", tr("Nacitat"), true, 16, 72, 97, 17);
    CheckBoxNastavCas = check(GroupBoxCas, "CheckBoxNastavCas", tr("Nastav"), false, 113, 72, 65, 17);

    GroupBox1 = group(p, "GroupBox1", tr("Stopky"), 584, 384, 185, 97);
    EditStop0 = edit(GroupBox1, "EditStop0", 32, 17, 121, 24);
    EditStop1 = edit(GroupBox1, "EditStop1", 32, 41, 121, 24);
    CheckBoxStop = check(GroupBox1, "CheckBoxStop", tr("Nacitat"), true, 32, 72, 97, 17);

    // Log page.
    p = TabSheet2;
    Memo1 = new TMemo(p);
    place(Memo1, "Memo1", 16, 8, 737, 297);
    Button1 = button(p, "Button1", tr("Clear"), 40, 344, 75, 25);
    CheckBoxOdpov = check(p, "CheckBoxOdpov", tr("Odpovedi"), false, 224, 344, 97, 17);
    Button3 = button(p, "Button3", tr("Stop"), 40, 392, 75, 25);
    Button5 = button(p, "Button5", tr("Start"), 136, 392, 75, 25);
    Button6 = button(p, "Button6", tr("1x"), 224, 392, 75, 25);
    RadioGroup1 = radio(p, "RadioGroup1", tr("Volba COM"), {"Com1", "Com2", "Com3", "Com4"}, 632, 336, 113, 73);
    // The link's health in the free space under the buttons.
    LinkPanel1 = new TLinkPanel(Health, place, p);
    place(LinkPanel1, "LinkPanel1", 16, 424, 737, 88);

    PageControl1->setCurrentWidget(TabSheet1);
    resize(Scaled(DesignWidth), Scaled(DesignHeight));
    PageControl1->setGeometry(rect());  // a hidden window gets its resize event only when shown

    // The polling timer runs from the window's creation on.
    Timer1 = new TWindowTimer(this, 100);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->SetEnabled(true);

    // Group boxes and indicators drawn as the design has them.
    auto* style = new TConsoleStyle(Scaled(13), Scaled(5), Scaled(6));
    style->setParent(this);
    setStyle(style);
    for (QWidget* w : findChildren<QWidget*>())
        w->setStyle(style);
}
