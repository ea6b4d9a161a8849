// The console driven through the accessibility interface, as a screen reader
// or an automated test of the window drives it, against the simulated board.
#include <QAccessible>
#include <QPushButton>

#include <algorithm>

#include "ConsoleFixture.h"
#include "window/RadioGroup.h"

namespace {

// The child of a control with this name, found as assistive technology finds it.
QAccessibleInterface* ChildNamed(QObject* parent, const QString& name)
{
    QAccessibleInterface* p = QAccessible::queryAccessibleInterface(parent);
    for (int i = 0; p && i < p->childCount(); ++i)
        if (p->child(i)->text(QAccessible::Name) == name)
            return p->child(i);
    return nullptr;
}

void Act(QAccessibleInterface* control, const QString& action)
{
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->actionInterface(), nullptr);
    ASSERT_TRUE(control->actionInterface()->actionNames().contains(action));
    control->actionInterface()->doAction(action);
}

TEST_F(ConsoleTest, DisplayModeChosenThroughAccessibilityGoesOutOnce)
{
    struct Case {
        QString action;
        const char* item;
        const char* frame;
    };
    const Case cases[] = {
        {QAccessibleActionInterface::pressAction(), "C Teplota", "JC"},
        {QAccessibleActionInterface::toggleAction(), "D Datum", "JD"},
    };
    StartBoard();
    StartConsole();
    Act(QAccessible::queryAccessibleInterface(form->Button3), QAccessibleActionInterface::pressAction());  // "Stop"
    ASSERT_TRUE(RunUntil([&] { return form->StopPolling; }));
    ASSERT_TRUE(RunUntilPollingStops());  // the tick that was running has ended
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        QAccessibleInterface* item = ChildNamed(form->RadioGroupModZobr, QLatin1String(c.item));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::RadioButton);
        Act(item, c.action);
        Act(item, c.action);  // again while the request waits
        EXPECT_TRUE(item->state().checked);
        EXPECT_FALSE(form->RadioGroupModZobr->isEnabled()) << "requested";

        Act(QAccessible::queryAccessibleInterface(form->Button6), QAccessibleActionInterface::pressAction());  // "1x"
        ASSERT_TRUE(RunUntil([&] { return form->RadioGroupModZobr->isEnabled(); }));
        ASSERT_TRUE(RunUntilPollingStops());  // the one tick has ended, and no other follows
        EXPECT_EQ(ReceivedCount(c.frame), 1);
    }
    const auto events = board->Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "mode C"), events.end());
}

TEST_F(ConsoleTest, PortChoiceThroughAccessibility)
{
    StartBoard();
    StartConsole();
    const QStringList ports = {"Com1", "Com2", "Com3", "Com4"};
    for (int i = 0; i < ports.size(); ++i) {
        QAccessibleInterface* item = ChildNamed(form->RadioGroup1, ports[i]);
        ASSERT_NE(item, nullptr) << ports[i].toStdString();
        EXPECT_EQ(item->role(), QAccessible::RadioButton);
        EXPECT_EQ(bool(item->state().checked), i == 0) << "the port brought up is checked";
    }
    const size_t before = LogLines().size();
    Act(ChildNamed(form->RadioGroup1, "Com2"),
        QAccessibleActionInterface::pressAction());  // a device that does not exist
    ASSERT_TRUE(RunUntil(
        [&] {
            const auto log = LogLines();
            return std::find(log.begin() + long(before), log.end(), "PRT Conect=65535") != log.end();
        },
        6000));
    EXPECT_EQ(form->Link.ComIndex(), 1);
    EXPECT_TRUE(ChildNamed(form->RadioGroup1, "Com2")->state().checked);
    EXPECT_FALSE(ChildNamed(form->RadioGroup1, "Com1")->state().checked);
}

}  // namespace
