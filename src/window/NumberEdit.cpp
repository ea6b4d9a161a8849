#include "window/NumberEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <cmath>

TNumberEdit::TNumberEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // Integer entry: an optional sign and digits.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?[0-9]{0,15}")), this));
    SetValue(0);
}

void TNumberEdit::SetLimits(double minValue, double maxValue)
{
    min_ = minValue;
    max_ = std::max(minValue, maxValue);
}

QString TNumberEdit::Format(double value) { return QString::number(static_cast<long long>(std::llround(value))); }

void TNumberEdit::SetValue(double value)
{
    value_ = value;
    setText(Format(value));
}

// A text that is not a number (empty, a lone sign) leaves the value as it was
// and shows it again.
void TNumberEdit::Convert(bool clamp)
{
    bool ok = false;
    double v = double(text().toLongLong(&ok));
    if (!ok)
        v = value_;
    if (clamp && max_ > min_)
        v = std::clamp(v, min_, max_);
    SetValue(v);
}

void TNumberEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Convert(false);
        QLineEdit::keyPressEvent(event);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TNumberEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    Convert(true);
}

// moc's code for the Qt class of NumberEdit.h, compiled with this file (cmake/BuildSpeed.cmake).
#include "moc_NumberEdit.cpp"
