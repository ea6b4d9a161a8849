// A small strip chart of the link's last ten minutes: one column per ten
// seconds, answers from the bottom and failures stacked on them in red. Its
// accessible description says in words what it shows.
#pragma once
#include <QWidget>

#include <array>

#include "telemetry/LinkCounters.h"

class TStripChart : public QWidget {
    Q_OBJECT
public:
    explicit TStripChart(QWidget* parent = nullptr);

    // The spans to show, oldest first, and the wall-clock time (seconds since
    // 1970) at which the newest began; repaints once.
    void SetStrip(const std::array<ExchangeCounts, LinkCounters::Spans>& strip, double newestStartUnix);
    const std::array<ExchangeCounts, LinkCounters::Spans>& Strip() const { return strip_; }
    int Paints() const { return paints_; }

    // The summary given as the accessible description.
    static QString Summary(const std::array<ExchangeCounts, LinkCounters::Spans>& strip, double newestStartUnix);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<ExchangeCounts, LinkCounters::Spans> strip_ = {};
    int paints_ = 0;
};
