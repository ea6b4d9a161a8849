#include "window/Memo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "support/TerminalText.h"

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);  // an undo history would grow with every line
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines are appended at the document's end with a cursor of their own;
    // the operator's cursor and selection stay where they are.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

int TMemo::Count() const { return empty_ ? 0 : document()->blockCount(); }

QString TMemo::ShownText(const std::string& line)
{
    // The program's lines are UTF-8 (a refused display text quotes its
    // character); a byte that is not UTF-8 shows as its Latin-1 character.
    QString text = QString::fromStdString(Utf8Text(line));
    for (QChar& c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 && u != '\t')
            c = QChar(0x2400 + u);  // the Control Pictures block
    }
    return text;
}

void TMemo::Append(const std::string& line)
{
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!empty_)
        cursor.insertBlock();
    cursor.insertText(ShownText(line));
    empty_ = false;
    if (atEnd)
        bar->setValue(bar->maximum());
}

void TMemo::DeleteFirst()
{
    if (empty_)
        return;
    if (document()->blockCount() == 1) {
        Clear();
        return;
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void TMemo::Clear()
{
    clear();
    empty_ = true;
}

QString TMemo::Line(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return document()->findBlockByNumber(index).text();
}

// moc's code for the Qt class of Memo.h, compiled with this file (cmake/BuildSpeed.cmake).
#include "moc_Memo.cpp"
