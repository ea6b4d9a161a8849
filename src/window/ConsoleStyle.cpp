/*
 * Answers Qt's queries for indicator size and label gap with numbers fixed at construction, and
 * paints group boxes itself. Other metrics and controls go on to QProxyStyle. The frame is painted
 * under a clip that spares the caption, and the caption text follows.
 */
#include "window/ConsoleStyle.h"

#include <QPainter>
#include <QStyleOptionGroupBox>

TConsoleStyle::TConsoleStyle(int indicatorSize, int labelSpacing, int captionIndent)
    : indicator_(indicatorSize)
    , spacing_(labelSpacing)
    , indent_(captionIndent)
{
}

int TConsoleStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return indicator_;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
        return spacing_;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void TConsoleStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QFontMetrics& fm = box->fontMetrics;
    const int captionHeight = fm.height();
    QRect caption;
    // Without text the rectangle stays null, which later skips both the gap in the frame and the
    // caption.
    if (!box->text.isEmpty())
        caption = QRect(indent_, 0, fm.horizontalAdvance(box->text) + 4, captionHeight);

    // An etched frame: a dark line with a light one inside it, broken by the caption.
    const QRect frame = box->rect.adjusted(0, captionHeight / 2, -1, -1);
    painter->save();
    QRegion clip(box->rect);
    if (!caption.isNull())
        clip -= QRegion(caption);
    painter->setClipRegion(clip);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(box->palette.color(QPalette::Mid));
    // A one-pixel pen paints one pixel past the rectangle's width and height, hence the extra -1:
    // in a 100 by 50 box at the origin with a 16-pixel caption, the dark line spans x 0 to 98 and
    // y 8 to 48, the light one 1 to 99 and 9 to 49.
    painter->drawRect(frame.adjusted(0, 0, -1, -1));
    painter->setPen(box->palette.color(QPalette::Light));
    painter->drawRect(frame.adjusted(1, 1, 0, 0));
    painter->restore();

    // Must follow restore(), because the clip excludes the caption's rectangle.
    if (!caption.isNull())
        proxy()->drawItemText(painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, box->palette,
            box->state & State_Enabled, box->text, QPalette::WindowText);
}

// moc's code for the Qt class of ConsoleStyle.h, compiled with this file (cmake/BuildSpeed.cmake).
#include "moc_ConsoleStyle.cpp"
