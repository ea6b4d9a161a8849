// The link-state panel: four lines of text and the strip chart, in the
// window's Czech without diacritics.
#include "window/LinkPanel.h"

#include <QLabel>
#include <QTimer>

#include <ctime>

#include "platform/Ticks.h"
#include "protocol/BoardCommands.h"
#include "telemetry/LinkHealth.h"
#include "window/StripChart.h"

namespace {

// The failure reasons as the log page words them.
QString ReasonText(Outcome outcome)
{
    if (outcome == Outcome::DeviceGone)
        return TLinkPanel::tr("Zarizeni odpojeno");
    return QString::fromLatin1(FailureReason(outcome));
}

// "dd.mm.yy hh:mm:ss" as the window shows the PC's time.
QString WallTime(double unixSeconds)
{
    const std::time_t t = std::time_t(unixSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    return QString::fromStdString(Board::PcTimeText(local, ':'));
}

QString Share(const ExchangeCounts& c)
{
    if (c.Exchanges() == 0)
        return TLinkPanel::tr("bez vymen");
    const double percent = 100.0 * double(c.Answers()) / double(c.Exchanges());
    return TLinkPanel::tr("%1 % (%2 z %3)").arg(percent, 0, 'f', 1).arg(c.Answers()).arg(c.Exchanges());
}

QString Milliseconds(uint64_t micros) { return QString::number(double(micros) / 1000.0, 'f', 1); }

}  // namespace

TLinkPanel::TLinkPanel(const LinkHealth& health, const Place& place, QWidget* parent)
    : QGroupBox(tr("Stav spojeni"), parent)
    , health_(health)
{
    auto text = [&](const char* name, const QString& what, int top) {
        auto* l = new QLabel(this);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setAccessibleName(what);
        place(l, name, 8, top, 532, 16);
        return l;
    };
    StateText = text("LinkStateText", tr("Stav spojeni"), 16);
    ShareText = text("LinkShareText", tr("Podil odpovedi"), 33);
    FailureText = text("LinkFailureText", tr("Chyby podle duvodu"), 50);
    TimeText = text("LinkTimeText", tr("Doba odpovedi"), 67);
    Chart = new TStripChart(this);
    place(Chart, "LinkChart", 548, 16, 180, 66);

    RefreshTimer = new QTimer(this);
    RefreshTimer->setInterval(RefreshMs);
    connect(RefreshTimer, &QTimer::timeout, this, &TLinkPanel::Refresh);
    Refresh();
}

// Only a panel that can be seen is refreshed: on the other page, or in a
// window that is minimised, its timer does not wake the window at all.
void TLinkPanel::showEvent(QShowEvent* event)
{
    QGroupBox::showEvent(event);
    Refresh();
    RefreshTimer->start();
}

void TLinkPanel::hideEvent(QHideEvent* event)
{
    QGroupBox::hideEvent(event);
    RefreshTimer->stop();
}

void TLinkPanel::Refresh()
{
    const LinkCounters& c = health_.Counters();
    const uint64_t now = platform::GetMicros();

    StateText->setText((c.LinkUp() ? tr("Spojeni v poradku od %1") : tr("Ceka na zarizeni od %1"))
                           .arg(WallTime(LinkHealth::UnixSeconds(c.StateSinceMicros()))));

    const ExchangeCounts minute = c.LastMinute(now).all;
    const ExchangeCounts total = c.SinceStart().all;
    ShareText->setText(tr("Odpovedi: posledni minuta %1, od startu %2").arg(Share(minute), Share(total)));

    QStringList reasons;
    for (int i = 1; i < OutcomeCount; ++i)
        if (total.outcomes[i])
            reasons << tr("%1 %2/%3").arg(ReasonText(Outcome(i))).arg(minute.outcomes[i]).arg(total.outcomes[i]);
    FailureText->setText(
        reasons.isEmpty() ? tr("Chyby: zadne") : tr("Chyby za minutu / od startu: %1").arg(reasons.join(", ")));

    const AnswerTimes t = c.AnswerTimesLastMinute(now);
    TimeText->setText(t.count ? tr("Doba odpovedi (posledni minuta): median %1 ms, nejdele %2 ms")
                                    .arg(Milliseconds(t.medianMicros), Milliseconds(t.worstMicros))
                              : tr("Doba odpovedi: zadna odpoved v posledni minute"));

    // The newest span began at the last multiple of its length on the platform clock.
    const uint64_t spanStart = now - now % LinkCounters::SpanMicros;
    Chart->SetStrip(c.Strip(now), LinkHealth::UnixSeconds(spanStart));
    for (QLabel* l : {StateText, ShareText, FailureText, TimeText})
        l->setAccessibleDescription(l->text());
}

void TLinkPanel::RefreshAhead(int ms)
{
    if (!RefreshTimer->isActive() || RefreshTimer->remainingTime() > ms)
        return;
    Refresh();
    RefreshTimer->start();
}

// moc's code for the Qt class of LinkPanel.h, compiled with this file (cmake/BuildSpeed.cmake).
#include "moc_LinkPanel.cpp"
