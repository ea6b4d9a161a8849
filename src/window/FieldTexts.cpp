/*
 * Show writes to the field at once or, between Hold and Release, parks the text in a list that
 * Release writes out and empties.
 */
#include "window/FieldTexts.h"

#include <QLineEdit>

#include "support/DisplayText.h"

void TFieldTexts::Hold() { holding_ = true; }

void TFieldTexts::Release()
{
    holding_ = false;
    // The list holds plain pointers, so a field must outlive the Release that follows its Show.
    for (const auto& [field, text] : held_)
        Set(field, text);
    held_.clear();
}

void TFieldTexts::Show(QLineEdit* field, const std::string& text)
{
    if (!holding_) {
        Set(field, text);
        return;
    }
    for (auto& held : held_)
        if (held.first == field) {
            held.second = text;
            return;
        }
    held_.emplace_back(field, text);
}

void TFieldTexts::Set(QLineEdit* field, const std::string& text)
{
    const QString shown = QString::fromStdString(DisplayTextUtf8(text));  // the board's character set
    if (field->text() != shown)
        field->setText(shown);
}
