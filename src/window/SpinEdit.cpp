#include "window/SpinEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include <algorithm>

TSpinEdit::TSpinEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?[0-9]{0,10}")), this));
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("up"));
    down_->setObjectName(QStringLiteral("down"));
    for (QToolButton* b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setCursor(Qt::ArrowCursor);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, [this] { StepBy(1); });
    connect(down_, &QToolButton::clicked, this, [this] { StepBy(-1); });
    connect(this, &QLineEdit::textChanged, this, [this] { emit Change(); });
    setText(QStringLiteral("0"));
}

void TSpinEdit::SetLimits(int minValue, int maxValue)
{
    min_ = minValue;
    max_ = std::max(minValue, maxValue);
}

int TSpinEdit::Value() const
{
    bool ok = false;
    const int v = text().toInt(&ok);
    return ok ? v : 0;
}

int TSpinEdit::Clamp(int value) const { return std::clamp(value, min_, max_); }

void TSpinEdit::SetValue(int value) { setText(QString::number(Clamp(value))); }

void TSpinEdit::StepBy(int steps)
{
    if (isReadOnly() || !isEnabled())
        return;
    SetValue(int(std::clamp<long long>(0LL + Value() + steps, min_, max_)));
}

void TSpinEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        StepBy(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Leaving the field brings the typed value into the limits and shows it in
// its plain form (an empty field shows "0").
void TSpinEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;  // another window took the focus; the field was not left
    const QString shown = QString::number(Clamp(Value()));
    if (text() != shown)
        setText(shown);
}

void TSpinEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    PlaceButtons();
}

// The two buttons share the right end of the field, one above the other.
void TSpinEdit::PlaceButtons()
{
    const int w = std::max(8, height() * 3 / 5);
    const int h = height();
    up_->setGeometry(width() - w, 0, w, h / 2);
    down_->setGeometry(width() - w, h / 2, w, h - h / 2);
    setTextMargins(0, 0, w, 0);
}

// moc's code for the Qt class of SpinEdit.h, compiled with this file (cmake/BuildSpeed.cmake).
#include "moc_SpinEdit.cpp"
