// The controls of ours that give the window the behaviour it relies on
// where the toolkit's own widgets behave differently.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include "WindowTestSupport.h"
#include "window/MaskEdit.h"
#include "window/Memo.h"
#include "window/NumberEdit.h"
#include "window/RadioGroup.h"
#include "window/SpinEdit.h"
#include "window/WindowTimer.h"

namespace {

// ---- Radio group ----------------------------------------------------------

struct RadioGroupTest : ::testing::Test {
    TRadioGroup group{QStringLiteral("Volba COM"), {"Com1", "Com2", "Com3", "Com4"}};
    int clicks = 0;
    void SetUp() override
    {
        QObject::connect(&group, &TRadioGroup::Click, [this] { ++clicks; });
    }
    // Asks the buttons themselves, as a check on ItemIndex(): -1 when none is checked, -2 when
    // several are, a value that matches no expected index.
    int Checked() const
    {
        int n = -1, count = 0;
        for (int i = 0; i < group.Count(); ++i)
            if (group.Item(i)->isChecked()) {
                n = i;
                ++count;
            }
        return count > 1 ? -2 : n;
    }
};

TEST_F(RadioGroupTest, IndexFromCodeIsLimitedAndClicksOnlyWhenItChanges)
{
    struct Step {
        int set;
        int index;
        int clicks;
    };
    // Starts with no item selected.
    EXPECT_EQ(group.ItemIndex(), -1);
    EXPECT_EQ(Checked(), -1);
    // Four items allow indexes from -1 to 3, so 7 becomes 3 and -5 becomes -1. The third number is
    // the running total of clicks: 3 after 7 adds none, because the limited index is already 3.
    // The steps depend on their order.
    const Step steps[] = {{-1, -1, 0}, {1, 1, 1}, {1, 1, 1}, {7, 3, 2}, {3, 3, 2}, {-5, -1, 3}, {-1, -1, 3}, {0, 0, 4}};
    for (const Step& s : steps) {
        group.SetItemIndex(s.set);
        EXPECT_EQ(group.ItemIndex(), s.index) << "set " << s.set;
        EXPECT_EQ(Checked(), s.index) << "set " << s.set;
        EXPECT_EQ(clicks, s.clicks) << "set " << s.set;
    }
}

TEST_F(RadioGroupTest, OperatorClicks)
{
    group.Item(2)->click();
    EXPECT_EQ(group.ItemIndex(), 2);
    EXPECT_EQ(clicks, 1);

    // The selected item clicked again: still selected, no click.
    group.Item(2)->click();
    // A plain checkable button could be switched off by a second click; here the index, the button
    // and the click count all have to stay as they were.
    EXPECT_EQ(group.ItemIndex(), 2);
    EXPECT_EQ(Checked(), 2);
    EXPECT_EQ(clicks, 1);

    group.Item(0)->click();
    EXPECT_EQ(group.ItemIndex(), 0);
    EXPECT_EQ(Checked(), 0) << "the items stay exclusive";
    EXPECT_EQ(clicks, 2);

    // A disabled group takes no clicks.
    group.setEnabled(false);
    // The group's disabled state reaches its buttons, and Qt's click() does nothing on a disabled
    // button.
    EXPECT_FALSE(group.Item(1)->isEnabled());
    group.Item(1)->click();
    EXPECT_EQ(group.ItemIndex(), 0);
    EXPECT_EQ(clicks, 2);
}

// ---- Spin edit --------------------------------------------------------------

struct FocusTest : ::testing::Test {
    // Declared first, since the initialisers below use it. It is the parent of the widgets and
    // deletes them, so the raw pointers own nothing.
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    QLineEdit* other = new QLineEdit(&window);
    // Called from the initialisers of derived fixtures, before SetUp adds other to the layout, so
    // the control under test stands above it.
    template<class W> W* Add(W* w)
    {
        layout->addWidget(w);
        return w;
    }
    // Derived fixtures call this last, so their control has its limits and value before the window
    // is shown.
    void SetUp() override
    {
        layout->addWidget(other);
        ASSERT_TRUE(ShowActive(&window)) << "focus changes need an active window";
    }
};

struct SpinEditTest : FocusTest {
    TSpinEdit* spin = Add(new TSpinEdit(&window));
    QStringList changes;  // text at each change signal
    void SetUp() override
    {
        spin->SetLimits(0, 7);
        spin->SetValue(0);
        // Connected after SetLimits and SetValue, so changes starts empty and holds only what the
        // test itself causes.
        QObject::connect(spin, &TSpinEdit::Change, [this] { changes << spin->text(); });
        FocusTest::SetUp();
    }
};

TEST_F(SpinEditTest, TypedValueIsLimitedOnlyWhenTheFieldIsLeft)
{
    TabTo(spin);
    // With the old "0" selected, the first key replaces it; otherwise the texts would begin with
    // that zero.
    spin->selectAll();
    TypeText(spin, QStringLiteral("12"));
    EXPECT_EQ(changes, QStringList({"1", "12"})) << "a change on every keystroke";
    EXPECT_EQ(spin->Value(), 12) << "not limited while typing";

    // Losing the focus is what applies the limits: 12 is cut to 7, and the correction is signalled
    // like any other change.
    TabTo(other);
    EXPECT_EQ(spin->text(), "7");
    EXPECT_EQ(spin->Value(), 7);
    EXPECT_EQ(changes.last(), "7");
}

TEST_F(SpinEditTest, ValueOfTextsThatAreNotIntegers)
{
    TabTo(spin);
    spin->clear();
    EXPECT_EQ(spin->Value(), 0);
    EXPECT_EQ(changes.last(), "");
    // A lone minus is accepted as the start of a number but counts as 0. With the 3 it reads -3,
    // below the lower limit, and becomes 0 only when the field is left.
    TypeText(spin, QStringLiteral("-"));
    EXPECT_EQ(spin->Value(), 0);
    TypeText(spin, QStringLiteral("3"));
    EXPECT_EQ(spin->Value(), -3);
    TabTo(other);
    EXPECT_EQ(spin->text(), "0");

    TabTo(spin);
    spin->clear();
    TabTo(other);
    EXPECT_EQ(spin->text(), "0") << "an empty field shows 0 once left";
    // The key is sent straight to spin, although other has the focus at this point.
    TypeText(spin, QStringLiteral("x"));
    EXPECT_EQ(spin->text(), "0") << "letters are not taken";
}

TEST_F(SpinEditTest, ButtonsAndArrowKeysStepWithinTheLimits)
{
    auto* up = spin->findChild<QToolButton*>(QStringLiteral("up"));
    auto* down = spin->findChild<QToolButton*>(QStringLiteral("down"));
    ASSERT_TRUE(up && down);
    // Already at the lower limit, so the text stays and no change is signalled; the list checked
    // below therefore starts with "1".
    down->click();
    EXPECT_EQ(spin->text(), "0");
    up->click();
    up->click();
    EXPECT_EQ(spin->text(), "2");
    EXPECT_EQ(changes, QStringList({"1", "2"}));

    TabTo(spin);
    PressKey(spin, Qt::Key_Up);
    EXPECT_EQ(spin->text(), "3");
    PressKey(spin, Qt::Key_Down);
    EXPECT_EQ(spin->text(), "2");
    // At the upper limit the arrow key must neither pass 7 nor wrap round to 0.
    spin->SetValue(7);
    PressKey(spin, Qt::Key_Up);
    EXPECT_EQ(spin->text(), "7");
}

TEST_F(SpinEditTest, SetValueLimitsAndChangesOnlyADifferentText)
{
    // The text is "0" already, so nothing is signalled. After that 12 is limited to 7 and -3 to 0,
    // with one change for each call.
    spin->SetValue(0);
    EXPECT_TRUE(changes.isEmpty());
    spin->SetValue(12);
    spin->SetValue(-3);
    EXPECT_EQ(changes, QStringList({"7", "0"}));
}

// ---- Number edit ------------------------------------------------------------

struct NumberEditTest : FocusTest {
    TNumberEdit* number = Add(new TNumberEdit(&window));
    void SetUp() override
    {
        number->SetLimits(0, 65535);
        number->SetValue(50);
        FocusTest::SetUp();
    }
    // Starts each entry from an empty field that has the focus. An empty text types nothing and so
    // leaves the field blank.
    void Retype(const QString& text)
    {
        TabTo(number);
        number->selectAll();
        number->del();
        TypeText(number, text);
    }
};

TEST_F(NumberEditTest, EnterTakesTheTextAsTheValueWithoutLimiting)
{
    EXPECT_EQ(number->text(), "50");
    // The number is above the limit of 65535 and has leading zeros: Enter drops the zeros but
    // keeps 70000, which only leaving the field would limit.
    Retype(QStringLiteral("0070000"));
    EXPECT_EQ(number->Value(), 50) << "typing alone does not change the value";
    PressKey(number, Qt::Key_Return);
    EXPECT_EQ(number->Value(), 70000);
    EXPECT_EQ(number->text(), "70000");
}

TEST_F(NumberEditTest, LeavingBringsTheValueIntoTheLimits)
{
    struct Case {
        const char* typed;
        double value;
        const char* shown;
    };
    // The cases run on one field and build on each other: "" and "-" are no numbers, so the field
    // falls back to the last value, the 42 that "+0042" left. Moving them changes what they must
    // expect.
    const Case cases[] = {{"123", 123, "123"}, {"70000", 65535, "65535"}, {"-5", 0, "0"}, {"+0042", 42, "42"},
        {"", 42, "42"}, {"-", 42, "42"}};
    for (const Case& c : cases) {
        Retype(QString::fromLatin1(c.typed));
        TabTo(other);
        EXPECT_EQ(number->Value(), c.value) << c.typed;
        EXPECT_EQ(number->text(), c.shown) << c.typed;
    }
}

TEST(NumberEdit, ShowsPlainIntegers)
{
    EXPECT_EQ(TNumberEdit::Format(-12), "-12");
    EXPECT_EQ(TNumberEdit::Format(65535), "65535");
    EXPECT_EQ(TNumberEdit::Format(0), "0");
}

// ---- Mask edit --------------------------------------------------------------

struct MaskEditTest : FocusTest {
    // Two positions, with an underscore shown for an empty one.
    TMaskEdit* mask = Add(new TMaskEdit(2, QLatin1Char('_'), &window));
    ErrorBoxRecorder box;
    void SetUp() override
    {
        mask->SetText(QStringLiteral("FF"));
        FocusTest::SetUp();
    }
    void Leave()
    {
        TabTo(other);
        // Lets events that the field posted while losing the focus run, so the checks see where
        // the focus ends up.
        QApplication::processEvents();
    }
};

TEST_F(MaskEditTest, TwoLettersOrDigits)
{
    EXPECT_EQ(mask->Text(), "FF");
    EXPECT_EQ(mask->displayText(), "FF");
    TabTo(mask);
    mask->setCursorPosition(0);
    // The percent sign is refused without using up a position, "a" and "7" overwrite the two F's,
    // and "x" finds no position left.
    TypeText(mask, QStringLiteral("%a7x"));
    EXPECT_EQ(mask->Text(), "a7") << "other characters are refused, two positions only";
    Leave();
    EXPECT_TRUE(box.shown.isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), other);

    // Escape in a later edit goes back to the text the field was left with.
    TabTo(mask);
    mask->setCursorPosition(0);
    TypeText(mask, QStringLiteral("Z"));
    EXPECT_EQ(mask->Text(), "Z7");
    PressKey(mask, Qt::Key_Escape);
    EXPECT_EQ(mask->Text(), "a7");
}

TEST_F(MaskEditTest, LeavingWithAnEmptyPositionIsRefused)
{
    TabTo(mask);
    // The cursor stands behind the second F, so Backspace empties that position and the display
    // becomes "F_".
    mask->setCursorPosition(2);
    PressKey(mask, Qt::Key_Backspace);
    EXPECT_EQ(mask->displayText(), "F_");
    Leave();
    // Comparing the whole list also shows that the box came up just once.
    ASSERT_EQ(box.shown, QStringList({"Invalid input value.  Use escape key to abandon changes."}));
    EXPECT_EQ(QApplication::focusWidget(), mask) << "the focus goes back";
    EXPECT_EQ(mask->cursorPosition(), 1) << "at the empty position";

    // Escape abandons the edit; then the field can be left.
    PressKey(mask, Qt::Key_Escape);
    EXPECT_EQ(mask->Text(), "FF");
    Leave();
    // Still the one box from before: the second leaving was accepted silently.
    EXPECT_EQ(box.shown.size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), other);
}

TEST_F(MaskEditTest, AnEmptyPositionNotMadeByTheOperatorIsLeftAlone)
{
    // Text() gives an empty position as a space, whereas displayText() shows the underscore. The
    // gap came from code and not from a key, so leaving raises no box.
    mask->SetText(QStringLiteral("F"));
    EXPECT_EQ(mask->Text(), "F ");
    TabTo(mask);
    Leave();
    EXPECT_TRUE(box.shown.isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), other);
}

// ---- Window timer -----------------------------------------------------------

TEST(WindowTimer, SwitchingOnARunningTimerKeepsItsNextExpiry)
{
    TWindowTimer timer(nullptr, 1000);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000);
    timer.SetEnabled(true);
    ASSERT_TRUE(timer.Enabled());

    // Wait until the next expiry has come closer, then switch on again.
    QElapsedTimer guard;
    guard.start();
    // Right after the start the remaining time can still read the full 1000 ms. Once it is lower,
    // a restart would show as a jump back up. No events are processed here, so the timer cannot
    // fire meanwhile, and the guard ends the loop after 5 seconds.
    while (timer.RemainingTime() >= 1000 && guard.elapsed() < 5000)
        QThread::msleep(1);
    const int before = timer.RemainingTime();
    ASSERT_LT(before, 1000);
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_LE(timer.RemainingTime(), before) << "the timer was restarted";

    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Enabled());
    // A stopped timer has no next expiry and reports -1.
    EXPECT_EQ(timer.RemainingTime(), -1);
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled());
}

TEST(WindowTimer, RepeatsUntilSwitchedOff)
{
    TWindowTimer timer(nullptr, 1);
    int ticks = 0;
    QObject::connect(&timer, &TWindowTimer::Timer, [&] {
        // Switches the timer off from within its own signal; a further tick would make the final
        // count more than 3.
        if (++ticks == 3)
            timer.SetEnabled(false);
    });
    timer.SetEnabled(true);
    QElapsedTimer guard;
    guard.start();
    // Sleeps until an event arrives and checks the guard between events, so a running timer is
    // what keeps the loop turning.
    while (timer.Enabled() && guard.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(ticks, 3);
}

// ---- Memo ---------------------------------------------------------------------

TEST(Memo, LineList)
{
    TMemo memo;
    EXPECT_EQ(memo.Count(), 0);
    // Deleting from an empty memo must do nothing, and in particular not take the count below 0.
    memo.DeleteFirst();
    EXPECT_EQ(memo.Count(), 0);

    // An empty memo and one with a single empty line have the same plain text; only Count() tells
    // them apart.
    memo.Append("");
    EXPECT_EQ(memo.Count(), 1) << "an empty line is a line";
    memo.Append("PRT Open=0");
    memo.Append("a\nb");
    ASSERT_EQ(memo.Count(), 3) << "a line feed inside a line does not split it";
    EXPECT_EQ(memo.Line(1), "PRT Open=0");

    memo.DeleteFirst();
    EXPECT_EQ(memo.Count(), 2);
    EXPECT_EQ(memo.Line(0), "PRT Open=0");
    // The line feed inside the line is shown as the symbol U+240A, so the only real line break is
    // the one between the two lines.
    EXPECT_EQ(memo.toPlainText(), QString::fromUtf8("PRT Open=0\na\u240Ab"));

    memo.Clear();
    EXPECT_EQ(memo.Count(), 0);
    memo.Append("x");
    EXPECT_EQ(memo.Count(), 1);
    EXPECT_EQ(memo.Line(0), "x");
    // Removing the only line must bring back the empty state, not leave one blank line behind.
    memo.DeleteFirst();
    EXPECT_EQ(memo.Count(), 0);
    EXPECT_TRUE(memo.toPlainText().isEmpty());
}

TEST(Memo, ViewFollowsTheEndOnlyWhenItWasThere)
{
    TMemo memo;
    // Small enough that 100 lines do not fit and the scroll bar gets a range.
    memo.resize(300, 100);
    memo.show();
    QScrollBar* bar = memo.verticalScrollBar();
    for (int i = 0; i < 100; ++i)
        memo.Append("line " + std::to_string(i));
    // With a maximum of 0 the next check would hold without any scrolling.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scrolled away from the end, as by someone reading older lines: an append must not move the
    // view.
    bar->setValue(10);
    memo.Append("more");
    EXPECT_EQ(bar->value(), 10);

    bar->setValue(bar->maximum());
    const int oldMax = bar->maximum();
    memo.Append("and more");
    // The range has to grow first; only then does standing at the maximum prove that the view
    // moved along.
    EXPECT_GT(bar->maximum(), oldMax);
    EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
