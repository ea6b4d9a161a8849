// The strip chart: columns scaled to the busiest span shown.
#include "window/StripChart.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>

TStripChart::TStripChart(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(tr("Odpovedi a chyby za poslednich 10 minut"));
    // The strip is still all zero here and the start time 0 means "unknown", so the text gives the
    // totals without a time.
    setAccessibleDescription(Summary(strip_, 0));
}

void TStripChart::SetStrip(const std::array<ExchangeCounts, LinkCounters::Spans>& strip, double newestStartUnix)
{
    strip_ = strip;
    // Set together with strip_, so that the spoken text and the drawn columns describe the same
    // data.
    setAccessibleDescription(Summary(strip_, newestStartUnix));
    update();
}

// Totals the strip and finds its worst span. The comparison is strict, so of equal spans the
// oldest wins, and without failures worstAt stays -1 and the clause about the worst span is left
// out.
QString TStripChart::Summary(const std::array<ExchangeCounts, LinkCounters::Spans>& strip, double newestStartUnix)
{
    uint64_t answers = 0, failures = 0, worst = 0;
    int worstAt = -1;
    for (int i = 0; i < LinkCounters::Spans; ++i) {
        answers += strip[size_t(i)].Answers();
        failures += strip[size_t(i)].Failures();
        if (strip[size_t(i)].Failures() > worst) {
            worst = strip[size_t(i)].Failures();
            worstAt = i;
        }
    }
    QString s = tr("Poslednich 10 minut po 10 s: odpovedi %1, chyby %2").arg(answers).arg(failures);
    if (worstAt >= 0 && newestStartUnix > 0) {
        // Index Spans - 1 is the newest span, and each step back is 10 s earlier: worstAt = Spans
        // - 4 gives newestStartUnix - 30.
        const double start = newestStartUnix - double(LinkCounters::Spans - 1 - worstAt) * 10.0;
        const QString at = QDateTime::fromSecsSinceEpoch(qint64(start)).toString(QStringLiteral("HH:mm:ss"));
        s += tr("; nejvic chyb (%1) od %2").arg(worst).arg(at);
    }
    return s + QLatin1Char('.');
}

void TStripChart::paintEvent(QPaintEvent*)
{
    ++paints_;
    QPainter p(this);
    const QRect area = rect().adjusted(0, 0, -1, -1);
    p.fillRect(area, palette().base());
    p.setPen(palette().mid().color());
    p.drawRect(area);

    // Starting at 1 keeps the divisions below valid when the strip is empty.
    uint64_t most = 1;
    for (const ExchangeCounts& c : strip_)
        most = std::max(most, c.Exchanges());
    const double columnWidth = double(area.width() - 1) / LinkCounters::Spans;
    const int bottom = area.bottom();
    const double height = area.height() - 2;
    const QColor answers = palette().text().color();
    const QColor failures(0xC0, 0x00, 0x00);
    for (int i = 0; i < LinkCounters::Spans; ++i) {
        const ExchangeCounts& c = strip_[size_t(i)];
        const int left = area.left() + 1 + int(i * columnWidth);
        // Taken between truncated edges, less one pixel of gap, so rounding does not add up across
        // the chart. With columnWidth 2.5 the first two columns are 1 and 2 pixels wide.
        const int width = std::max(1, int((i + 1) * columnWidth) - int(i * columnWidth) - 1);
        const int answered = int(height * double(c.Answers()) / double(most) + 0.5);
        // A failure must stay visible beside busy spans: with height 48 and most 100, one failure
        // rounds to 0 and is raised to 1 pixel.
        const int failed = c.Failures() ? std::max(1, int(height * double(c.Failures()) / double(most) + 0.5)) : 0;
        p.fillRect(left, bottom - answered, width, answered, answers);
        p.fillRect(left, bottom - answered - failed, width, failed, failures);
    }
}

// moc's code for the Qt class of StripChart.h, compiled with this file (cmake/BuildSpeed.cmake).
#include "moc_StripChart.cpp"
