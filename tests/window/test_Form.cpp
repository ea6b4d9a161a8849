// The window: its controls, the settings read at creation and written at
// close, and the handlers that record the operator's requests.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <filesystem>
#include <memory>
#include <regex>

#include "WindowTestSupport.h"
#include "platform/PortMap.h"
#include "protocol/prik_232.h"
#include "support/CRTmemo.h"
#include "window/MaskEdit.h"
#include "window/Memo.h"
#include "window/NumberEdit.h"
#include "window/RadioGroup.h"
#include "window/SpinEdit.h"
#include "window/UHlav.h"
#include "window/WindowTimer.h"

namespace {

// A window on a settings file of the test's own. It is never shown: showing
// starts the link set-up.
struct FormTest : ::testing::Test {
    // Members are built in this order and destroyed in reverse: the path needs the directory, and
    // the window must be gone before the directory it writes into.
    TempDir dir;
    std::string settings = dir.Path("Merovin.ini");
    std::unique_ptr<TForm1> form;

    // Writes the content, if given, before the window is built, because the constructor reads the
    // settings. A null content writes nothing, so the window meets whatever the path holds,
    // normally no file. A second call builds the new window before the old one is destroyed; reset
    // the form first where that matters.
    void Create(const char* content = nullptr)
    {
        if (content)
            WriteFile(settings, content);
        form = std::make_unique<TForm1>(settings);
        form->Timer1->SetEnabled(false);  // no polling tick in these tests
    }
    void TearDown() override
    {
        // The window goes before the port table is cleared. That table belongs to the process, not
        // to the window, so device paths from a [Ports] section would otherwise carry over into
        // the next test.
        form.reset();
        platform::ClearPortDevices();
    }
};

// ---- Controls -------------------------------------------------------------

enum class Kind { Group, Button, Edit, Check, Label, Radio, Spin, Number, Mask, Memo, Page };

// One expected control. An empty parent skips the parent check, the text is read in the way its
// kind requires (see TextOf), and the tick is compared for check boxes alone.
struct ControlRow {
    const char* name;
    const char* parent;
    Kind kind;
    const char* text;  // caption or initial text
    bool ticked;
};

// Controls are looked up by these names, so a name must be unique in the window. Geometry walks
// the same table, which means a control added here is also checked for its place and for overlaps.
const ControlRow Controls[] = {
    {"TabSheet1", "", Kind::Page, "TabSheet1", false},
    {"TabSheet2", "", Kind::Page, "TabSheet2", false},
    {"GroupBox3", "TabSheet1", Kind::Group, "Manualni aktivace mezicasu", false},
    {"ButtonStart0", "GroupBox3", Kind::Button, "Start 0", false},
    {"ButtonMezi00", "GroupBox3", Kind::Button, "Mezi 00", false},
    {"ButtonMezi01", "GroupBox3", Kind::Button, "Mezi 01", false},
    {"ButtonMezi02", "GroupBox3", Kind::Button, "Mezi 02", false},
    {"ButtonMezi03", "GroupBox3", Kind::Button, "Mezi 03", false},
    {"ButtonStart1", "GroupBox3", Kind::Button, "Start 1", false},
    {"ButtonMezi10", "GroupBox3", Kind::Button, "Mezi 10", false},
    {"ButtonMezi11", "GroupBox3", Kind::Button, "Mezi 11", false},
    {"ButtonMezi12", "GroupBox3", Kind::Button, "Mezi 12", false},
    {"ButtonMezi13", "GroupBox3", Kind::Button, "Mezi 13", false},
    {"ButtonNuluj0", "TabSheet1", Kind::Button, "Nulovani 0", false},
    {"ButtonNuluj1", "TabSheet1", Kind::Button, "Nulovani 1", false},
    {"RadioGroupModZobr", "TabSheet1", Kind::Radio, "Rezimy zobrazeni", false},
    {"GroupBox2", "TabSheet1", Kind::Group, "Mezicasy", false},
    {"RadioGroupStop0", "GroupBox2", Kind::Radio, "Stavy stopek", false},
    {"EditMask0", "GroupBox2", Kind::Edit, "EditMask0", false},
    {"Label1", "GroupBox2", Kind::Label, "Maska", false},
    {"EditStav0", "GroupBox2", Kind::Edit, "EditStav0", false},
    {"Label4", "GroupBox2", Kind::Label, "Stav", false},
    {"EditMezi00", "GroupBox2", Kind::Edit, "EditMezi00", false},
    {"EditMezi01", "GroupBox2", Kind::Edit, "EditMezi01", false},
    {"EditMezi02", "GroupBox2", Kind::Edit, "EditMezi02", false},
    {"EditMezi03", "GroupBox2", Kind::Edit, "EditMezi03", false},
    {"RadioGroupStop1", "GroupBox2", Kind::Radio, "Stavy stopek", false},
    {"EditMask1", "GroupBox2", Kind::Edit, "EditMask1", false},
    {"Label5", "GroupBox2", Kind::Label, "Maska", false},
    {"EditStav1", "GroupBox2", Kind::Edit, "EditStav1", false},
    {"Label6", "GroupBox2", Kind::Label, "Stav", false},
    {"EditMezi10", "GroupBox2", Kind::Edit, "EditMezi10", false},
    {"EditMezi11", "GroupBox2", Kind::Edit, "EditMezi11", false},
    {"EditMezi12", "GroupBox2", Kind::Edit, "EditMezi12", false},
    {"EditMezi13", "GroupBox2", Kind::Edit, "EditMezi13", false},
    {"CheckBoxMezi", "GroupBox2", Kind::Check, "Nacitat", true},
    {"GroupBox7", "TabSheet1", Kind::Group, "Sepnuti OUT0", false},
    {"NumberEdit1", "GroupBox7", Kind::Number, "50", false},
    {"CheckBoxOut0", "GroupBox7", Kind::Check, "Sepnout", false},
    {"SpinEdit1", "TabSheet1", Kind::Spin, "0", false},
    {"Label7", "TabSheet1", Kind::Label, "Adresa", false},
    {"GroupBox5", "TabSheet1", Kind::Group, "Masky", false},
    {"MaskEditMaska", "GroupBox5", Kind::Mask, "FF", false},
    {"CheckBoxMaska", "GroupBox5", Kind::Check, "OdesliMasku", false},
    {"GroupBox6", "TabSheet1", Kind::Group, "Text na display", false},
    {"Edit1", "GroupBox6", Kind::Edit, "  .  .  ", false},
    {"CheckBoxText", "GroupBox6", Kind::Check, "Odeslat", false},
    {"GroupBoxTemp", "TabSheet1", Kind::Group, "Teplota", false},
    {"EditTemp", "GroupBoxTemp", Kind::Edit, "EditTemp", false},
    {"CheckBoxTemp", "GroupBoxTemp", Kind::Check, "Nacitat", true},
    {"GroupBox4", "TabSheet1", Kind::Group, "Vstupy", false},
    {"EditVstupy0", "GroupBox4", Kind::Edit, "EditVstupy0", false},
    {"EditVstupy1", "GroupBox4", Kind::Edit, "EditVstupy1", false},
    {"CheckBoxVstupy", "GroupBox4", Kind::Check, "Nacitat", true},
    {"GroupBoxCas", "TabSheet1", Kind::Group, "Cas", false},
    {"EditCasPc", "GroupBoxCas", Kind::Edit, "EditCasPc", false},
    {"Label3", "GroupBoxCas", Kind::Label, "PC", false},
    {"EditCasDeska", "GroupBoxCas", Kind::Edit, "EditCasDeska", false},
    {"Label2", "GroupBoxCas", Kind::Label, "Deska", false},
    {"CheckBoxCas", "GroupBoxCas", Kind::Check, "Nacitat", true},
    {"CheckBoxNastavCas", "GroupBoxCas", Kind::Check, "Nastav", false},
    {"GroupBox1", "TabSheet1", Kind::Group, "Stopky", false},
    {"EditStop0", "GroupBox1", Kind::Edit, "EditStop0", false},
    {"EditStop1", "GroupBox1", Kind::Edit, "EditStop1", false},
    {"CheckBoxStop", "GroupBox1", Kind::Check, "Nacitat", true},
    {"Memo1", "TabSheet2", Kind::Memo, "", false},
    {"Button1", "TabSheet2", Kind::Button, "Clear", false},
    {"CheckBoxOdpov", "TabSheet2", Kind::Check, "Odpovedi", false},
    {"Button3", "TabSheet2", Kind::Button, "Stop", false},
    {"Button5", "TabSheet2", Kind::Button, "Start", false},
    {"Button6", "TabSheet2", Kind::Button, "1x", false},
    {"RadioGroup1", "TabSheet2", Kind::Radio, "Volba COM", false},
};

// Reads the text that a row of the table describes. The casts are unchecked, so the kind must
// match the widget's real class; radio groups are read as group boxes, spin and number fields as
// line edits.
QString TextOf(QWidget* w, Kind kind, TForm1& form)
{
    switch (kind) {
    case Kind::Group:
    case Kind::Radio:
        return static_cast<QGroupBox*>(w)->title();
    case Kind::Button:
    case Kind::Check:
        return static_cast<QAbstractButton*>(w)->text();
    case Kind::Label:
        return static_cast<QLabel*>(w)->text();
    case Kind::Edit:
    case Kind::Spin:
    case Kind::Number:
        return static_cast<QLineEdit*>(w)->text();
    case Kind::Mask:
        return static_cast<TMaskEdit*>(w)->Text();
    case Kind::Memo:
        return static_cast<TMemo*>(w)->toPlainText();
    case Kind::Page:
        // A page does not hold its own caption. The tab widget does, so it is asked through the
        // page's index; a widget that is not a page has index -1 and yields an empty text.
        return form.PageControl1->tabText(form.PageControl1->indexOf(w));
    }
    return {};
}

// Tells whether the widget is of the class that the row's kind stands for, told apart from related
// classes where a plain cast would accept too much.
bool IsKind(QWidget* w, Kind kind)
{
    switch (kind) {
    case Kind::Group:
        // A radio group is a group box as well, so it has to be excluded here or a radio group
        // would pass for a plain group.
        return qobject_cast<QGroupBox*>(w) && !qobject_cast<TRadioGroup*>(w);
    case Kind::Button:
        return qobject_cast<QPushButton*>(w);
    case Kind::Edit:
        // A cast would accept subclasses of QLineEdit too. Comparing the meta objects accepts the
        // plain class alone, so a spin or number field cannot pass for an ordinary edit field.
        return w->metaObject() == &QLineEdit::staticMetaObject;
    case Kind::Check:
        return qobject_cast<QCheckBox*>(w);
    case Kind::Label:
        return qobject_cast<QLabel*>(w);
    case Kind::Radio:
        return qobject_cast<TRadioGroup*>(w);
    case Kind::Spin:
        return qobject_cast<TSpinEdit*>(w);
    case Kind::Number:
        return qobject_cast<TNumberEdit*>(w);
    case Kind::Mask:
        return qobject_cast<TMaskEdit*>(w);
    case Kind::Memo:
        return qobject_cast<TMemo*>(w);
    case Kind::Page:
        // Pages have no class of their own to check; a wrong widget shows up in TextOf, which
        // finds no tab for it.
        return true;
    }
    return false;
}

TEST_F(FormTest, EveryControlWithItsNameTextAndState)
{
    Create();
    for (const ControlRow& row : Controls) {
        SCOPED_TRACE(row.name);
        auto* w = form->findChild<QWidget*>(QLatin1String(row.name));
        // Fatal, unlike the checks after it, because they dereference the widget. The trace above
        // names the row that failed.
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(IsKind(w, row.kind));
        // The two pages have no parent in the table: QTabWidget puts its pages into an inner stack
        // widget of its own rather than directly under itself.
        if (*row.parent) {
            EXPECT_EQ(w->parentWidget()->objectName(), QLatin1String(row.parent));
        }
        EXPECT_EQ(TextOf(w, row.kind, *form), QLatin1String(row.text));
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            EXPECT_EQ(box->isChecked(), row.ticked);
        }
        if (auto* radio = qobject_cast<TRadioGroup*>(w)) {
            EXPECT_EQ(radio->ItemIndex(), -1) << "no item selected at start";
        }
        // isEnabled also takes the ancestors into account, so a disabled group or page would fail
        // here for each control inside it.
        EXPECT_TRUE(w->isEnabled());
    }
    EXPECT_EQ(form->PageControl1->objectName(), "PageControl1");
    EXPECT_EQ(form->PageControl1->count(), 2);
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet1);
    EXPECT_TRUE(form->windowTitle().isEmpty());
    EXPECT_EQ(form->NumberEdit1->Value(), 50);
    EXPECT_EQ(form->NumberEdit1->MinValue(), 0);
    EXPECT_EQ(form->NumberEdit1->MaxValue(), 65535);
    EXPECT_EQ(form->SpinEdit1->MinValue(), 0);
    EXPECT_EQ(form->SpinEdit1->MaxValue(), 7);

    // Finds the timer by object name and type, which proves that it is named and belongs to the
    // window's object tree; the comparison then ties it to the member.
    auto* timer = form->findChild<TWindowTimer*>(QStringLiteral("Timer1"));
    ASSERT_EQ(timer, form->Timer1);
    EXPECT_EQ(timer->Interval(), 100);
}

// What the operator types or pastes into the display text travels inside a
// frame to a board with the Central European character set: the field takes
// no control character and nothing outside that set; a paste that holds one
// is refused whole.
TEST_F(FormTest, DisplayTextFieldTakesOnlyWhatTheBoardCanShow)
{
    Create();
    QLineEdit* field = form->Edit1;
    field->clear();
    // The first entry is one string in two literals: a hex escape takes all the hex digits that
    // follow, so "\x010F" in one piece would not be the character 1 followed by "0F". The entry
    // with the flag begins with characters the set does contain, so an empty field shows that the
    // accepted part is not kept.
    for (const char* pasted : {"hi\x01"
                               "0F\r",
             "a\x1b[2J", "tab\there", "del\x7f", "Cíl 🏁", "日本", "año", "A\u0081"}) {
        field->insert(QString::fromUtf8(pasted));
        EXPECT_EQ(field->text(), QString()) << pasted;
    }
    // These pieces are not cleared between inserts. Each goes in at the cursor, behind the one
    // before, so the final comparison covers all four, and a refused piece would be missing from
    // the joined text.
    for (const char* typed : {"Ahoj 12.5", " Příští závod", " ŠČŘŽÝÁÍÉĚŮÚŤĎŇ", " ľščťžýáíé ő ű ł €"})
        field->insert(QString::fromUtf8(typed));
    EXPECT_EQ(field->text().toStdString(), "Ahoj 12.5 Příští závod ŠČŘŽÝÁÍÉĚŮÚŤĎŇ ľščťžýáíé ő ű ł €");
}

TEST_F(FormTest, RadioItems)
{
    Create();
    auto items = [](TRadioGroup* g) {
        QStringList texts;
        for (int i = 0; i < g->Count(); ++i)
            texts << g->Item(i)->text();
        return texts;
    };
    // The texts are compared exactly, including the uneven spaces, such as the two in "F  Stopky
    // 0" against the one in "H Mezi  01".
    EXPECT_EQ(items(form->RadioGroupModZobr),
        QStringList({"A PC", "B Cas", "C Teplota", "D Datum", "E Mereni", "F  Stopky 0", "G  Mezi  00", "H Mezi  01",
            "I Mezi  02", "J Mezi  03", "K Stopky 1", "L Mezi  10", "M Mezi  11", "N Mezi  12", "O  Mezi  13"}));
    EXPECT_EQ(items(form->RadioGroupStop0), QStringList({"STOP", "MEZICASY", "HOTOVO"}));
    EXPECT_EQ(items(form->RadioGroupStop1), QStringList({"STOP", "MEZICASY", "HOTOVO"}));
    EXPECT_EQ(items(form->RadioGroup1), QStringList({"Com1", "Com2", "Com3", "Com4"}));
}

TEST_F(FormTest, TimerRunsFromCreation)
{
    // Builds the window directly, since Create switches the timer off and would hide the state the
    // constructor leaves.
    TForm1 fresh(settings);
    EXPECT_TRUE(fresh.Timer1->Enabled());
}

// Places and sizes: the design's, scaled; nothing sticks out of its parent
// and no two controls of one parent overlap.
TEST_F(FormTest, Geometry)
{
    Create();
    EXPECT_EQ(form->size(), QSize(form->Scaled(800), form->Scaled(550)));
    // Scaled edges: controls that touch in the design still touch.
    auto design = [this](int l, int t, int w, int h) {
        // Scales both edges instead of the position and the size. Two controls that meet at x =
        // 281 both get Scaled(281), so rounding can open no gap or overlap between them. The -1 is
        // there because this QRect constructor takes the last pixel inside: at a scale of 1, left
        // 8 and width 273 give pixels 8 to 280.
        return QRect(
            QPoint(form->Scaled(l), form->Scaled(t)), QPoint(form->Scaled(l + w) - 1, form->Scaled(t + h) - 1));
    };
    EXPECT_EQ(form->GroupBox3->geometry(), design(8, 8, 273, 185));
    EXPECT_EQ(form->ButtonMezi13->geometry(), design(152, 152, 105, 25)) << "relative to its group";
    EXPECT_EQ(form->CheckBoxNastavCas->geometry(), design(113, 72, 65, 17));
    EXPECT_EQ(form->Memo1->geometry(), design(16, 8, 737, 297));

    form->grab();  // lays the pages out
    for (const ControlRow& row : Controls) {
        auto* w = form->findChild<QWidget*>(QLatin1String(row.name));
        // Pages are not placed by the design; the tab widget sizes them and puts them all in the
        // same area, so an overlap between them is normal.
        if (row.kind == Kind::Page)
            continue;
        SCOPED_TRACE(row.name);
        // Both rectangles are in the parent's coordinates: rect() starts at 0,0 and geometry() is
        // relative to the parent, so no mapping is needed.
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
            << "inside " << w->parentWidget()->objectName().toStdString();
        for (const ControlRow& other : Controls) {
            auto* o = form->findChild<QWidget*>(QLatin1String(other.name));
            // Compares siblings only, as coordinates under different parents have no common
            // origin. Controls that merely touch share no pixel and do not count as intersecting.
            if (o != w && o->parentWidget() == w->parentWidget() && other.kind != Kind::Page) {
                EXPECT_FALSE(w->geometry().intersects(o->geometry())) << "overlaps " << other.name;
            }
        }
    }
}

TEST_F(FormTest, Fonts)
{
    Create();
    EXPECT_EQ(form->font().pixelSize(), form->Scaled(13));
    EXPECT_EQ(form->ButtonStart0->font().pixelSize(), form->Scaled(13));
    // QFontInfo describes the font really used, not the one asked for, so a proportional
    // substitute for a missing fixed-pitch font is noticed.
    EXPECT_TRUE(QFontInfo(form->Edit1->font()).fixedPitch());
    EXPECT_EQ(form->Edit1->font().pixelSize(), form->Scaled(17));
    EXPECT_FALSE(QFontInfo(form->font()).fixedPitch());
}

// Every caption is shown whole in the space the design gives it, in Czech and
// in English. (tests/CMakeLists.txt runs this again at 1.5 times the scale.)
class CaptionsIn : public FormTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(CaptionsIn, Fit)
{
    // Put in use before Create, so that the window is built with the captions of this language,
    // and kept until the end of the test body.
    const WindowLanguageInUse language{QLatin1String(GetParam())};
    ASSERT_TRUE(language.installed);
    Create();
    form->grab();  // lays the radio items out
    int captions = 0;
    // The search goes through all levels, so it also reaches the radio buttons inside the groups,
    // which the Controls table does not list.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        QString text;
        if (auto* b = qobject_cast<QCheckBox*>(w))
            text = b->text();
        else if (auto* r = qobject_cast<QRadioButton*>(w))
            text = r->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* b = qobject_cast<QPushButton*>(w))
            text = b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            text = g->title();
        // Drops widgets of other kinds, such as edit fields, whose text was never filled in, along
        // with captions that are empty.
        if (text.isEmpty())
            continue;
        ++captions;
        SCOPED_TRACE(text.toStdString());
        if (qobject_cast<QPushButton*>(w)) {
            // The button's text must leave 4 pixels of its width free for the frame.
            EXPECT_LE(w->fontMetrics().horizontalAdvance(text), w->width() - 4);
        } else if (qobject_cast<QGroupBox*>(w)) {
            // The caption breaks the frame after a small indent (ConsoleStyle).
            EXPECT_LE(form->Scaled(6) + w->fontMetrics().horizontalAdvance(text) + 4, w->width() - 2);
        } else {
            // For check boxes and radio buttons the size hint includes the indicator and its gap,
            // so the text width alone would not be enough to compare. The height may exceed the
            // control by 2 pixels, since a font's full height includes room that most letters
            // leave empty.
            EXPECT_LE(w->sizeHint().width(), w->width());
            EXPECT_LE(w->fontMetrics().height(), w->height() + 2);
        }
    }
    // Guards against a loop that finds nothing: without it the test would pass if the search or
    // the casts stopped matching.
    EXPECT_GT(captions, 50);
}

INSTANTIATE_TEST_SUITE_P(Languages, CaptionsIn, ::testing::Values("cs", "en"));

// ---- Settings ---------------------------------------------------------------

TEST_F(FormTest, WithoutSettingsFileCloseCreatesIt)
{
    Create();
    EXPECT_EQ(form->Link.ComIndex(), 0);
    EXPECT_EQ(form->SpinEdit1->text(), "0");
    EXPECT_EQ(form->Link.BoardAddress(), '0');
    // Creation reads the settings but writes none; the file first appears with the close below.
    EXPECT_FALSE(std::filesystem::exists(settings));

    EXPECT_TRUE(form->close());
    EXPECT_EQ(ReadFile(settings), "[General]\nCOM=0\nADR=0\n");
    // A null SettingsFile marks settings that have been written. While it is set, closing still
    // has a write to do.
    EXPECT_EQ(form->SettingsFile, nullptr);
}

// The saved ADR text, the text the field then shows, and the resulting address character, which is
// '0' plus the number: 5 gives '5'.
struct AddressCase {
    const char* adr;
    const char* shown;
    char address;
};

// Called by GoogleTest to print a parameter; without it a failure would list the raw bytes of the
// struct.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << "ADR=" << c.adr; }

class SavedAddress : public FormTest, public ::testing::WithParamInterface<AddressCase> { };

TEST_P(SavedAddress, IsBroughtIntoRangeAndSetsTheBoardAddress)
{
    const AddressCase c = GetParam();
    Create((std::string("[General]\nADR=") + c.adr + "\n").c_str());
    EXPECT_EQ(form->SpinEdit1->text(), c.shown);
    EXPECT_EQ(form->Link.BoardAddress(), c.address);
}

// Numbers outside 0 to 7 move to the nearer end, so 12 becomes 7 and -3 becomes 0. Text that is no
// number counts as 0, and a 0x prefix is read as hexadecimal.
INSTANTIATE_TEST_SUITE_P(Values, SavedAddress,
    ::testing::Values(AddressCase{"5", "5", '5'}, AddressCase{"12", "7", '7'}, AddressCase{"-3", "0", '0'},
        AddressCase{"abc", "0", '0'}, AddressCase{"0x6", "6", '6'}, AddressCase{"7", "7", '7'}));

// A saved 0 leaves the field's text as it is, so the change handler does not run.
TEST_F(FormTest, SavedZeroAddressRunsNoChangeHandler)
{
    Create("[General]\nADR=0\n");
    // A marker that no saved address can produce. If reading ADR=0 ran the change handler, it
    // would be replaced by '0'.
    form->Link.SetBoardAddress('x');
    form->FormCreate();
    EXPECT_EQ(form->Link.BoardAddress(), 'x');
    // The counterpart: 1 differs from the "0" in the field, so the handler runs and replaces the
    // marker. This shows that the first half did not pass merely because FormCreate reads nothing.
    WriteFile(settings, "[General]\nADR=1\n");
    form->FormCreate();
    EXPECT_EQ(form->Link.BoardAddress(), '1');
}

TEST_F(FormTest, SavedComIndex)
{
    // The index is limited to 0 to 3, one for each of the four ports offered. 258 must give 3: cut
    // down to one byte it would be 2 and look valid. The lower-case section and key in the file
    // show that their case does not matter.
    const std::pair<const char*, int> cases[] = {{"2", 2}, {"0x2", 2}, {"258", 3}, {"7", 3}, {"-1", 0}, {"x", 0}};
    for (const auto& [text, index] : cases) {
        Create((std::string("[general]\ncom=") + text + "\n").c_str());
        EXPECT_EQ(form->Link.ComIndex(), index) << text;
        form.reset();
    }
}

TEST_F(FormTest, SettingsUpdatedInTheirOwnSection)
{
    // Holds things the window does not own: a comment, an unknown key, a blank line, a section
    // name in capitals and a second section. All of them must survive the rewrite below.
    Create(
        "; merovin\n[GENERAL]\nCOM=3\nADR=5\nNote=kept\n\n[Ports]\nCOM1=/nonexistent/ttyA\nCOM3=/nonexistent/ttyC\n");
    EXPECT_EQ(form->Link.ComIndex(), 3);
    EXPECT_EQ(form->Link.BoardAddress(), '5');
    EXPECT_EQ(platform::PortDevicePath(1), "/nonexistent/ttyA");
    EXPECT_EQ(platform::PortDevicePath(2), "/dev/ttyS1") << "a port the file does not name";
    EXPECT_EQ(platform::PortDevicePath(3), "/nonexistent/ttyC");

    form->Link.SetComIndex(1);
    // The limit of 0 to 7 applies when the settings are read, so the field's 12 is saved as it
    // stands and would come back as 7 at the next start.
    form->SpinEdit1->setText(QStringLiteral("12"));  // not limited when written
    EXPECT_TRUE(form->close());
    // Just the two values differ from the original text; the order, spelling and spacing of
    // everything else are kept.
    EXPECT_EQ(ReadFile(settings),
        "; merovin\n[GENERAL]\nCOM=1\nADR=12\nNote=kept\n\n[Ports]\nCOM1=/nonexistent/ttyA\nCOM3=/nonexistent/ttyC\n");
}

TEST_F(FormTest, UnwritableSettingsKeepTheWindowOpen)
{
    // Collects the error boxes in shown, so the test can count them and read their texts. It has
    // to exist before the first close.
    ErrorBoxRecorder box;
    WriteFile(dir.Path("later"), "");  // a plain file where the directory belongs
    // Changed before Create, which hands the path to the window. The file cannot be read either,
    // so the window starts with the defaults, as COM=0 in the final file confirms.
    settings = dir.Path("later/Merovin.ini");
    Create();
    form->SpinEdit1->setText(QStringLiteral("4"));

    EXPECT_FALSE(form->close());
    ASSERT_EQ(box.shown.size(), 1);
    // Compares the beginning only, because the reason after the colon is the system's wording and
    // varies.
    EXPECT_TRUE(box.shown[0].startsWith(QString::fromStdString("Unable to write to " + settings + ": ")))
        << box.shown[0].toStdString() << ": the reason follows the path";
    EXPECT_NE(form->SettingsFile, nullptr);
    EXPECT_FALSE(form->close()) << "every close tries again";
    EXPECT_EQ(box.shown.size(), 2);

    std::filesystem::remove(dir.Path("later"));  // the write makes the directory
    EXPECT_TRUE(form->close());
    EXPECT_EQ(box.shown.size(), 2);
    EXPECT_EQ(ReadFile(settings), "[General]\nCOM=0\nADR=4\n");
    EXPECT_EQ(form->SettingsFile, nullptr);

    // A close request after the settings were written writes nothing.
    std::filesystem::remove(settings);
    // Calls the handler directly on a window that has already closed. The file was deleted just
    // before, so a second write would bring it back.
    form->FormClose();
    EXPECT_FALSE(std::filesystem::exists(settings));
}

// The log file: the settings' [Log] File= (beside the settings file), or the
// --log option in its place; each line of the log page goes there with its
// time, and a file that cannot be written is reported once on the page.
TEST_F(FormTest, LogPageLinesGoToTheLogFile)
{
    struct Case {
        const char* content;
        std::string option;
        std::string file;  // where the lines go; empty: nowhere to write
    };
    const Case cases[] = {
        {"[Log]\nFile=console.log\n", "", dir.Path("console.log")},
        {"[Log]\nFile=console.log\n", dir.Path("option.log"), dir.Path("option.log")},
        {"[Log]\nFile=missing/console.log\n", "", ""},
    };
    for (const Case& c : cases) {
        // Removes the log of the previous round. The first case writes this very file, and the
        // second asserts that it does not exist.
        std::filesystem::remove(dir.Path("console.log"));
        WriteFile(settings, c.content);
        // Built here instead of through Create, which passes no log option; the timer therefore
        // has to be switched off separately.
        form = std::make_unique<TForm1>(settings, c.option);
        form->Timer1->SetEnabled(false);
        // LogFile is shared by the whole program and knows nothing of this window until the memo
        // is assigned and Rewrite opens it. From then on LogLine reaches the page.
        AssignMemo(LogFile, form->Memo1);
        LogFile.Rewrite();
        LogLine("PRT Open=0");
        LogLine("PRT Conect=0");
        std::vector<std::string> page;
        // Copies the lines out while the memo exists; it dies with the window a few lines below,
        // before the comparisons.
        for (int i = 0; i < form->Memo1->Count(); ++i)
            page.push_back(form->Memo1->Line(i).toStdString());
        // Detaches the shared log from the memo before the window is destroyed. Otherwise the
        // LogLine after the reset would write to a memo that no longer exists.
        AssignMemo(LogFile, nullptr);
        LogFile.Rewrite();
        form.reset();
        LogLine("after the window");  // the window took its log file with it

        // The third case: its directory does not exist and is not created. The failed write is
        // found with the first line, so the report stands between the two lines and does not come
        // again after the second.
        if (c.file.empty()) {
            ASSERT_EQ(page.size(), 3u) << "the report comes once";
            EXPECT_EQ(page[0], "PRT Open=0");
            // rfind with position 0 is a test for the beginning of the string; the system's reason
            // after the colon is left open.
            EXPECT_EQ(page[1].rfind("Log file " + dir.Path("missing/console.log") + " cannot be written: ", 0), 0u)
                << page[1];
            EXPECT_EQ(page[2], "PRT Conect=0");
            continue;
        }
        EXPECT_EQ(page, (std::vector<std::string>{"PRT Open=0", "PRT Conect=0"}));
        // Matches the whole file, two stamped lines with milliseconds and nothing else. A line
        // logged after the window was destroyed would make the match fail.
        const std::regex lines(
            R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} PRT Open=0\n\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} PRT Conect=0\n)");
        EXPECT_TRUE(std::regex_match(ReadFile(c.file), lines)) << ReadFile(c.file);
        // Concerns the second case, where the settings name one file and the option another.
        if (c.file != dir.Path("console.log")) {
            EXPECT_FALSE(std::filesystem::exists(dir.Path("console.log"))) << "the option takes the file's place";
        }
    }
}

// ---- Handlers -----------------------------------------------------------------

TEST_F(FormTest, EachCommandButtonDisablesItselfOnly)
{
    Create();
    const QList<QPushButton*> buttons = {form->ButtonStart0, form->ButtonMezi00, form->ButtonMezi01, form->ButtonMezi02,
        form->ButtonMezi03, form->ButtonNuluj0, form->ButtonNuluj1, form->ButtonStart1, form->ButtonMezi10,
        form->ButtonMezi11, form->ButtonMezi12, form->ButtonMezi13};
    for (QPushButton* clicked : buttons) {
        // A click leaves its button disabled, and click() does nothing on a disabled button, so
        // each round starts with all of them enabled.
        for (QPushButton* b : buttons)
            b->setEnabled(true);
        clicked->click();
        for (QPushButton* b : buttons)
            EXPECT_EQ(b->isEnabled(), b != clicked)
                << clicked->objectName().toStdString() << " clicked, " << b->objectName().toStdString();
    }
    EXPECT_TRUE(form->RadioGroupModZobr->isEnabled());
}

TEST_F(FormTest, DisplayModeChoiceDisablesTheGroup)
{
    Create();
    TRadioGroup* modes = form->RadioGroupModZobr;
    modes->Item(3)->click();  // "D Datum"
    EXPECT_EQ(modes->ItemIndex(), 3);
    EXPECT_FALSE(modes->isEnabled());
    // Disabling the group disables the radio buttons inside it, so this click has no effect and
    // the pending choice stays.
    modes->Item(5)->click();
    EXPECT_EQ(modes->ItemIndex(), 3) << "a pending choice takes no other";

    modes->setEnabled(true);  // as the polling cycle does once the mode is sent
    modes->Item(3)->click();
    EXPECT_TRUE(modes->isEnabled()) << "the chosen item again records nothing";
    modes->Item(4)->click();
    EXPECT_FALSE(modes->isEnabled());

    // The two state groups only show what the board says.
    form->RadioGroupStop0->SetItemIndex(1);
    // One group is changed from code and the other by a click; neither way may disable it, unlike
    // the display mode group above.
    form->RadioGroupStop1->Item(2)->click();
    EXPECT_TRUE(form->RadioGroupStop0->isEnabled());
    EXPECT_TRUE(form->RadioGroupStop1->isEnabled());
}

TEST_F(FormTest, AddressFieldSetsTheBoardAddressOnEveryChange)
{
    Create();
    // The address is the character '0' (48) plus the number, with no limit for text set this way:
    // 12 gives 60, '<', and -1 gives 47, '/'. 208 gives 256, which wraps to 0 in a char. An empty
    // field counts as 0.
    const std::pair<const char*, char> cases[]
        = {{"3", '3'}, {"12", '<'}, {"", '0'}, {"-1", '/'}, {"208", char(0)}, {"7", '7'}};
    for (const auto& [text, address] : cases) {
        form->SpinEdit1->setText(QLatin1String(text));
        EXPECT_EQ(form->Link.BoardAddress(), address) << '"' << text << '"';
    }
    form->SpinEdit1->StepBy(-1);
    EXPECT_EQ(form->Link.BoardAddress(), '6');
}

TEST_F(FormTest, AnswersCheckBoxSetsLogAnswers)
{
    Create();
    form->CheckBoxOdpov->click();
    EXPECT_TRUE(form->Link.LogAnswers());
    form->CheckBoxOdpov->click();
    EXPECT_FALSE(form->Link.LogAnswers());
}

TEST_F(FormTest, ClearEmptiesTheLog)
{
    Create();
    form->Memo1->Append("Start Komunikace");
    form->Memo1->Append("---------------------------------------");
    form->Button1->click();
    EXPECT_EQ(form->Memo1->Count(), 0);
    form->Memo1->Append("PRT Open=0");
    EXPECT_EQ(form->Memo1->Count(), 1);
    // The first line after clearing lands at index 0, so no empty line is left in front of it.
    EXPECT_EQ(form->Memo1->Line(0), "PRT Open=0");
}

// "Stop", "Start" and "1x" on the polling timer and StopPolling.
TEST_F(FormTest, PollingButtons)
{
    struct Case {
        const char* button;
        bool timerBefore, stopBefore;
        bool timerAfter, stopAfter;
    };
    // "Stop" (Button3) sets the flag and leaves the timer as it was. "Start" (Button5) turns the
    // timer on and clears the flag. "1x" (Button6) turns the timer on and leaves the flag alone,
    // so it is tried with both values.
    const Case cases[] = {
        {"Button3", true, false, true, true},
        {"Button3", false, false, false, true},
        {"Button5", false, true, true, false},
        {"Button5", true, true, true, false},
        {"Button6", false, true, true, true},
        {"Button6", false, false, true, false},
    };
    Create();
    EXPECT_FALSE(form->StopPolling);
    for (const Case& c : cases) {
        // Both states are set afresh for each row, so no row depends on the one before. The
        // handler runs inside click(), and no timer event can come between the click and the
        // checks.
        form->Timer1->SetEnabled(c.timerBefore);
        form->StopPolling = c.stopBefore;
        form->findChild<QPushButton*>(QLatin1String(c.button))->click();
        EXPECT_EQ(form->Timer1->Enabled(), c.timerAfter) << c.button << " timer " << c.timerBefore;
        EXPECT_EQ(form->StopPolling, c.stopAfter) << c.button << " stop " << c.stopBefore;
    }
    form->Timer1->SetEnabled(false);
}

}  // namespace
