// The window's style: the application's style with the design's group box
// look (caption standing on the frame's top edge, the frame from the middle
// of the caption down, children placed from the box's top) and check and
// radio indicators of the design's size, so that three radio items fit into
// the short "Stavy stopek" groups and the texts fit beside them.
#pragma once
#include <QProxyStyle>

class TConsoleStyle : public QProxyStyle {
    Q_OBJECT
public:
    TConsoleStyle(int indicatorSize, int labelSpacing, int captionIndent);

    int pixelMetric(
        PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;

private:
    int indicator_;
    int spacing_;
    int indent_;
};
