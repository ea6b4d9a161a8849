// The window as assistive technology reads and drives it: radio items that
// are radio buttons with their checked state and click on the press or
// toggle action, a name for every control and a description for the terse
// ones, in both languages, and a tab order that follows the layout.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>

#include <memory>

#include "TempDir.h"
#include "WindowTestSupport.h"
#include "window/Memo.h"
#include "window/RadioGroup.h"
#include "window/UHlav.h"
#include "window/WindowTimer.h"

namespace {

// A window that is never shown (showing brings the link up), on a settings
// file whose ports lead nowhere.
struct AccessTest : ::testing::Test {
    TempDir dir;
    std::unique_ptr<TForm1> form;

    void Create()
    {
        const std::string settings = dir.Path("Merovin.ini");
        WriteFile(settings,
            "[Ports]\nCOM1=" + dir.Path("none1") + "\nCOM2=" + dir.Path("none2") + "\nCOM3=" + dir.Path("none3")
                + "\nCOM4=" + dir.Path("none4") + "\n");
        form = std::make_unique<TForm1>(settings);
        form->Timer1->SetEnabled(false);
    }
};

QAccessibleInterface* Access(QObject* o)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(o);
    EXPECT_NE(iface, nullptr);
    return iface;
}

TEST_F(AccessTest, RadioItemsAreRadioButtonsWithTheirCheckedState)
{
    Create();
    const QSignalBlocker noBringUp(form->RadioGroup1);  // a chosen port would be brought up
    for (TRadioGroup* group :
        {form->RadioGroupModZobr, form->RadioGroupStop0, form->RadioGroupStop1, form->RadioGroup1}) {
        SCOPED_TRACE(group->objectName().toStdString());
        QAccessibleInterface* g = Access(group);
        EXPECT_EQ(g->text(QAccessible::Name), group->title());
        ASSERT_EQ(g->childCount(), group->Count());
        for (int chosen : {-1, 1}) {
            group->SetItemIndex(chosen);
            for (int i = 0; i < group->Count(); ++i) {
                QAccessibleInterface* item = g->child(i);
                ASSERT_NE(item, nullptr);
                EXPECT_EQ(item->object(), group->Item(i));
                EXPECT_EQ(item->role(), QAccessible::RadioButton) << i;
                EXPECT_EQ(item->text(QAccessible::Name), group->Item(i)->text());
                EXPECT_TRUE(item->state().checkable);
                EXPECT_EQ(bool(item->state().checked), i == chosen) << "item " << i << ", chosen " << chosen;
            }
        }
    }
}

// The press and the toggle action are an operator's click: the first choice
// of a display mode records one request (the group greys until it is sent),
// a second choice while it waits and the item already chosen do nothing.
TEST_F(AccessTest, PressAndToggleActionsClickAsTheOperatorDoes)
{
    for (const QString& action :
        {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()}) {
        SCOPED_TRACE(action.toStdString());
        Create();
        TRadioGroup* modes = form->RadioGroupModZobr;
        int clicks = 0;
        QObject::connect(modes, &TRadioGroup::Click, [&] { ++clicks; });
        auto act = [&](int item) {
            QAccessibleActionInterface* actions = Access(modes->Item(item))->actionInterface();
            ASSERT_NE(actions, nullptr);
            EXPECT_TRUE(actions->actionNames().contains(action));
            actions->doAction(action);
        };

        act(2);  // "C Teplota"
        EXPECT_EQ(modes->ItemIndex(), 2);
        EXPECT_FALSE(modes->isEnabled()) << "the mode is requested";
        EXPECT_TRUE(Access(modes->Item(2))->state().checked);
        act(3);
        EXPECT_EQ(modes->ItemIndex(), 2) << "a pending choice takes no other";
        EXPECT_EQ(clicks, 1);

        modes->setEnabled(true);  // as the polling cycle does once the mode is sent
        act(2);
        EXPECT_TRUE(modes->isEnabled()) << "the chosen item again requests nothing";
        EXPECT_EQ(clicks, 1);
    }
}

struct Described {
    const char* control;
    const char* name[2];         // Czech, English
    const char* description[2];  // nullptr: none
};

const Described Descriptions[] = {
    {"ButtonMezi01", {"Mezi 01", "Lap 01"}, {"Zachytit mezicas 1 stopek 0", "Capture lap 1 of stopwatch 0"}},
    {"ButtonStart1", {"Start 1", "Start 1"}, {"Spustit stopky 1", "Start stopwatch 1"}},
    {"ButtonNuluj0", {"Nulovani 0", "Reset 0"}, {"Vynulovat stopky 0", "Reset stopwatch 0"}},
    {"EditMezi12", {"Mezi 12", "Lap 12"}, {"Mezicas 2 stopek 1", "Lap 2 of stopwatch 1"}},
    {"EditStav1", {"Stav", "Bits"}, {"Stavove bity stopek 1", "State bits of stopwatch 1"}},
    {"RadioGroupStop0", {"Stavy stopek", "Stopwatch state"},
        {"Stav stopek 0 podle desky", "State of stopwatch 0, as the board reports it"}},
    {"CheckBoxTemp", {"Nacitat", "Read"}, {"Cist teplotu v kazdem cyklu", "Read the temperature every cycle"}},
    {"CheckBoxNastavCas", {"Nastav", "Set"},
        {"Nastavit hodiny desky na cas PC v dalsim cyklu",
            "Set the board's clock to this PC's time in the next cycle"}},
    {"SpinEdit1", {"Adresa", "Address"}, {"Adresa desky, 0 az 7", "Board address, 0 to 7"}},
    {"EditTemp", {"Teplota", "Temperature"}, {nullptr, nullptr}},
    {"Memo1", {"Zaznam komunikace", "Communication log"}, {nullptr, nullptr}},
    {"Button6", {"1x", "1x"}, {"Jeden cyklus dotazu a prikazu", "One cycle of queries and commands"}},
};

class AccessIn : public AccessTest, public ::testing::WithParamInterface<int> { };

// Every control that takes the focus or shows a caption has a name; the terse
// ones carry a description, which is also their hint.
TEST_P(AccessIn, EveryControlHasANameAndTerseOnesADescription)
{
    const int english = GetParam();
    const WindowLanguageInUse language(english ? QStringLiteral("en") : QStringLiteral("cs"));
    ASSERT_TRUE(language.installed);
    Create();
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const bool control = w->focusPolicy() != Qt::NoFocus || qobject_cast<QGroupBox*>(w);
        if (!control || qobject_cast<QTabWidget*>(w) || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        SCOPED_TRACE(w->metaObject()->className() + (" " + w->objectName().toStdString()));
        EXPECT_FALSE(Access(w)->text(QAccessible::Name).isEmpty());
    }
    for (const Described& d : Descriptions) {
        SCOPED_TRACE(d.control);
        auto* w = form->findChild<QWidget*>(QLatin1String(d.control));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(Access(w)->text(QAccessible::Name), QString::fromUtf8(d.name[english]));
        const QString description = d.description[english] ? QString::fromUtf8(d.description[english]) : QString();
        EXPECT_EQ(Access(w)->text(QAccessible::Description), description);
        EXPECT_EQ(w->toolTip(), description);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, AccessIn, ::testing::Values(0, 1),
    [](const auto& info) { return std::string(info.param ? "English" : "Czech"); });

// The name of a control in the focus chain: its object name, a radio item
// by its group's name and its index.
QString FocusName(QWidget* w)
{
    if (auto* group = qobject_cast<TRadioGroup*>(w->parentWidget())) {
        for (int i = 0; i < group->Count(); ++i)
            if (group->Item(i) == w)
                return group->objectName() + QStringLiteral("[%1]").arg(i);
    }
    if (qobject_cast<QTabBar*>(w))
        return QStringLiteral("tabs");
    return w->objectName();
}

// The controls that Tab visits on a page, in the order it visits them.
QStringList TabOrder(TForm1& form, QWidget* page)
{
    QStringList order;
    QWidget* w = form.PageControl1->findChild<QTabBar*>();
    do {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled()
            && (page->isAncestorOf(w) || qobject_cast<QTabBar*>(w)))
            order << FocusName(w);
        w = w->nextInFocusChain();
    } while (w != form.PageControl1->findChild<QTabBar*>());
    return order;
}

QStringList Items(const QString& group, int count)
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << group + QStringLiteral("[%1]").arg(i);
    return items;
}

// Reading order: the blocks of a page from left to right and top to bottom,
// and inside a block its columns one after the other.
TEST_F(AccessTest, TabOrderFollowsTheLayout)
{
    Create();
    const QStringList board = QStringList{"tabs", "ButtonStart0", "ButtonMezi00", "ButtonMezi01", "ButtonMezi02",
                                  "ButtonMezi03", "ButtonStart1", "ButtonMezi10", "ButtonMezi11", "ButtonMezi12",
                                  "ButtonMezi13", "ButtonNuluj0", "ButtonNuluj1"}
        + Items("RadioGroupModZobr", 15) + Items("RadioGroupStop0", 3)
        + QStringList{"EditMask0", "EditStav0", "EditMezi00", "EditMezi01", "EditMezi02", "EditMezi03"}
        + Items("RadioGroupStop1", 3)
        + QStringList{"EditMask1", "EditStav1", "EditMezi10", "EditMezi11", "EditMezi12", "EditMezi13", "CheckBoxMezi",
            "NumberEdit1", "CheckBoxOut0", "SpinEdit1", "MaskEditMaska", "CheckBoxMaska", "Edit1", "CheckBoxText",
            "EditTemp", "CheckBoxTemp", "EditVstupy0", "EditVstupy1", "CheckBoxVstupy", "EditCasPc", "EditCasDeska",
            "CheckBoxCas", "CheckBoxNastavCas", "EditStop0", "EditStop1", "CheckBoxStop"};
    EXPECT_EQ(TabOrder(*form, form->TabSheet1), board);
    const QStringList log = QStringList{"tabs", "Memo1", "Button1", "CheckBoxOdpov", "Button3", "Button5", "Button6"}
        + Items("RadioGroup1", 4);
    EXPECT_EQ(TabOrder(*form, form->TabSheet2), log);
}

}  // namespace
