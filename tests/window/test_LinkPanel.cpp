// The link-state panel of the log page: what its lines and its chart say for
// a link with known counts, that assistive technology gets the same as text,
// and that the chart is painted only when the panel refreshes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <memory>

#include "FakeClock.h"
#include "TempDir.h"
#include "window/LinkPanel.h"
#include "window/StripChart.h"
#include "window/UHlav.h"
#include "window/WindowTimer.h"

namespace {

struct LinkPanelTest : ::testing::Test {
    FakeClock clock{1'000'000};  // ms: the counters start here
    TempDir dir;
    std::unique_ptr<TForm1> form;
    void SetUp() override
    {
        form = std::make_unique<TForm1>(dir.Path("Merovin.ini"));
        form->Timer1->SetEnabled(false);
    }
    TLinkPanel& Panel() { return *form->LinkPanel1; }
    void Exchange(char query, Outcome outcome, uint64_t micros = 0, const std::string& answer = {})
    {
        form->Health.Observe(std::string(1, query), {outcome, micros}, answer);
    }
};

TEST_F(LinkPanelTest, StandsUnderTheButtonsOnTheLogPage)
{
    EXPECT_EQ(Panel().parentWidget(), form->TabSheet2);
    EXPECT_EQ(Panel().title(), "Stav spojeni");
    EXPECT_GE(Panel().y(), form->Button3->geometry().bottom());
    EXPECT_LE(Panel().geometry().bottom(), form->TabSheet2->height());
}

TEST_F(LinkPanelTest, ShowsStateSharesFailuresAndTimes)
{
    Panel().Refresh();
    EXPECT_TRUE(Panel().StateText->text().startsWith("Ceka na zarizeni od "))
        << Panel().StateText->text().toStdString();
    EXPECT_EQ(Panel().ShareText->text(), "Odpovedi: posledni minuta bez vymen, od startu bez vymen");
    EXPECT_EQ(Panel().FailureText->text(), "Chyby: zadne");
    EXPECT_EQ(Panel().TimeText->text(), "Doba odpovedi: zadna odpoved v posledni minute");

    form->Health.SetLinkUp(true);
    Exchange('I', Outcome::Answered, 20'000, "T4C90");
    Exchange('I', Outcome::BadCRC);
    clock.now += 70'000;  // what came before has left the last minute
    Exchange('4', Outcome::Answered, 31'000);
    Exchange('4', Outcome::Answered, 10'000);
    Exchange('4', Outcome::Answered, 50'000);
    Exchange('H', Outcome::NoAnswer);
    Panel().Refresh();

    EXPECT_TRUE(Panel().StateText->text().startsWith("Spojeni v poradku od "))
        << Panel().StateText->text().toStdString();
    EXPECT_EQ(Panel().ShareText->text(), "Odpovedi: posledni minuta 75.0 % (3 z 4), od startu 66.7 % (4 z 6)");
    EXPECT_EQ(Panel().FailureText->text(), "Chyby za minutu / od startu: Chybi odpoved 1/1, Vadne CRC 0/1");
    EXPECT_EQ(Panel().TimeText->text(), "Doba odpovedi (posledni minuta): median 31.0 ms, nejdele 50.0 ms");
}

TEST_F(LinkPanelTest, EveryPartIsTextForAssistiveTechnology)
{
    Exchange('I', Outcome::Answered, 20'000);
    Exchange('I', Outcome::NoAnswer);
    Exchange('I', Outcome::NoAnswer);
    Panel().Refresh();
    for (QLabel* l : {Panel().StateText, Panel().ShareText, Panel().FailureText, Panel().TimeText}) {
        EXPECT_FALSE(l->accessibleName().isEmpty());
        EXPECT_EQ(l->accessibleDescription(), l->text());
    }
    EXPECT_EQ(Panel().Chart->accessibleName(), "Odpovedi a chyby za poslednich 10 minut");
    const QString summary = Panel().Chart->accessibleDescription();
    EXPECT_TRUE(summary.startsWith("Poslednich 10 minut po 10 s: odpovedi 1, chyby 2; nejvic chyb (2) od "))
        << summary.toStdString();
}

TEST_F(LinkPanelTest, ChartHoldsTheLastTenMinutesSpanBySpan)
{
    Exchange('I', Outcome::Answered, 1);
    clock.now += 20'000;
    Exchange('I', Outcome::NoAnswer);
    Panel().Refresh();
    const auto& strip = Panel().Chart->Strip();
    EXPECT_EQ(strip[LinkCounters::Spans - 1].Failures(), 1u);
    EXPECT_EQ(strip[LinkCounters::Spans - 3].Answers(), 1u);
}

// At the end of a tick the window has the panel refresh ahead: only when its
// timer would fire within the time the next tick may take, and then its second
// starts anew, so that the timer does not wake a wait of that tick.
TEST_F(LinkPanelTest, RefreshesAheadOnlyWhenItsSecondRunsOutSooner)
{
    // The panel's timer is a coarse one, which may report up to 5 % more time
    // left than its interval: "sooner" is tried with twice the interval.
    const struct {
        int withinMs;
        bool refreshed;
    } cases[] = {{0, false}, {TLinkPanel::RefreshMs / 2, false}, {TLinkPanel::RefreshMs * 2, true}};
    form->Health.SetLinkUp(true);  // exchanges are counted
    for (const auto& c : cases) {
        Panel().Refresh();
        Panel().RefreshTimer->start();
        const QString before = Panel().ShareText->text();
        Exchange('I', Outcome::Answered, 9000);
        Panel().RefreshAhead(c.withinMs);
        EXPECT_EQ(Panel().ShareText->text() != before, c.refreshed) << c.withinMs;
        EXPECT_TRUE(Panel().RefreshTimer->isActive()) << c.withinMs;
        EXPECT_GT(Panel().RefreshTimer->remainingTime(), TLinkPanel::RefreshMs / 2) << c.withinMs;
    }
    // A stopped timer (polling stopped) is left to itself.
    Panel().RefreshTimer->stop();
    const QString before = Panel().ShareText->text();
    Exchange('I', Outcome::Answered, 9000);
    Panel().RefreshAhead(TLinkPanel::RefreshMs * 2);
    EXPECT_EQ(Panel().ShareText->text(), before);
    EXPECT_FALSE(Panel().RefreshTimer->isActive());
}

// The chart is painted when the panel refreshes (once a second), not each
// time an exchange is counted. A panel of its own is shown: the window is
// not, as showing it brings the link up.
TEST(LinkPanel, PaintsOnlyWhenRefreshed)
{
    LinkHealth health;
    TLinkPanel panel(
        health, [](QWidget* w, const char*, int l, int t, int wd, int h) { w->setGeometry(l, t, wd, h); }, nullptr);
    panel.resize(737, 88);
    EXPECT_EQ(panel.RefreshTimer->interval(), TLinkPanel::RefreshMs);
    EXPECT_LE(TLinkPanel::RefreshMs, 1000);
    panel.show();
    QApplication::processEvents();
    EXPECT_TRUE(panel.RefreshTimer->isActive());
    panel.RefreshTimer->stop();  // refreshed by hand from here
    const int painted = panel.Chart->Paints();
    EXPECT_GE(painted, 1);
    for (int i = 0; i < 50; ++i) {
        health.Observe("I", {Outcome::Answered, 1}, "");
        QApplication::processEvents();
    }
    EXPECT_EQ(panel.Chart->Paints(), painted);
    panel.Refresh();
    QApplication::processEvents();
    EXPECT_EQ(panel.Chart->Paints(), painted + 1);
}

// On a page that is not shown (or in a minimised window) the panel is not
// refreshed and its timer wakes nobody; shown again, it is refreshed at once,
// with what was counted meanwhile. A tab widget of its own stands in for the
// window, which showing would bring the link up.
TEST(LinkPanel, RefreshesOnlyWhileItCanBeSeen)
{
    LinkHealth health;
    health.SetLinkUp(true);
    QTabWidget pages;
    auto* board = new QWidget;
    auto* log = new QWidget;
    pages.addTab(board, "board");
    pages.addTab(log, "log");
    auto* panel = new TLinkPanel(
        health, [](QWidget* w, const char*, int l, int t, int wd, int h) { w->setGeometry(l, t, wd, h); }, log);
    pages.setCurrentWidget(log);
    pages.show();
    QApplication::processEvents();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->RefreshTimer->isActive());

    pages.setCurrentWidget(board);
    QApplication::processEvents();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->RefreshTimer->isActive());
    const QString before = panel->ShareText->text();
    health.Observe("I", {Outcome::Answered, 9000}, "");
    panel->RefreshAhead(TLinkPanel::RefreshMs * 2);  // a tick's end
    EXPECT_EQ(panel->ShareText->text(), before);

    pages.setCurrentWidget(log);
    QApplication::processEvents();
    EXPECT_TRUE(panel->RefreshTimer->isActive());
    EXPECT_TRUE(panel->ShareText->text().contains("(1 z 1)")) << panel->ShareText->text().toStdString();
}

}  // namespace
