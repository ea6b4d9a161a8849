// The link-state panel of the log page: the link's state and since when, the
// share of answers in the last minute and since start, the failures by
// reason, the request-to-answer time, and the strip chart of the last ten
// minutes. Refreshed once a second from the link's counters while it can be
// seen, and at once when it is shown; every part is a text for assistive
// technology.
#pragma once
#include <QGroupBox>

#include <functional>

class LinkHealth;
class QLabel;
class QTimer;
class TStripChart;

class TLinkPanel : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int RefreshMs = 1000;

    // Names a control and sets its place and size in the window's design.
    using Place = std::function<void(QWidget*, const char* name, int left, int top, int width, int height)>;

    // The panel's own place is set by the caller; place puts its parts.
    TLinkPanel(const LinkHealth& health, const Place& place, QWidget* parent);

    // Takes the counters' values now; the timer calls it once a second
    // while the panel is shown.
    void Refresh();
    // Refreshes now when the timer would fire within ms, and starts its
    // second anew: the window calls it at the end of a tick with the time the
    // next one may take, so that while polling the panel is refreshed between
    // ticks and its timer does not wake the window's waits in between.
    void RefreshAhead(int ms);

    QLabel* StateText;
    QLabel* ShareText;
    QLabel* FailureText;
    QLabel* TimeText;
    TStripChart* Chart;
    QTimer* RefreshTimer;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const LinkHealth& health_;
};
