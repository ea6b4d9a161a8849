#include "window/MaskEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include "window/ErrorBox.h"

TMaskEdit::TMaskEdit(int positions, QChar blank, QWidget* parent)
    : QLineEdit(parent)
    , positions_(positions)
    , blank_(blank)
{
    // "N": a letter or digit, required.
    setInputMask(QString(positions, QLatin1Char('N')) + QLatin1Char(';') + blank);
}

QString TMaskEdit::Text() const
{
    QString shown = displayText();
    shown.replace(blank_, QLatin1Char(' '));
    return shown;
}

void TMaskEdit::SetText(const QString& text)
{
    setText(text);
    setModified(false);
    saved_ = displayText();
}

bool TMaskEdit::ValidateEdit() { return !isModified() || hasAcceptableInput(); }

void TMaskEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && isModified()) {
        setText(saved_);
        setModified(false);
        selectAll();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TMaskEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (!isModified())
        saved_ = displayText();
}

void TMaskEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;  // the error box or another window took the focus
    if (refusing_)
        return;
    if (ValidateEdit()) {
        // The edit is taken: the next one starts from here.
        setModified(false);
        saved_ = displayText();
        return;
    }
    refusing_ = true;
    // Taking the focus back inside the focus change itself would fight the
    // widget that is receiving it: do it once that change is complete.
    QPointer<TMaskEdit> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->Refuse();
    });
}

void TMaskEdit::Refuse()
{
    QApplication::beep();
    setFocus(Qt::OtherFocusReason);
    const QString shown = displayText();
    const int empty = shown.indexOf(blank_);
    setCursorPosition(empty >= 0 ? empty : 0);
    ShowErrorBox(this, tr(InvalidInputMessage));
    refusing_ = false;
}

// moc's code for the Qt class of MaskEdit.h, compiled with this file (cmake/BuildSpeed.cmake).
#include "moc_MaskEdit.cpp"
