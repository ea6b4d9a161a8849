// The display text field's check: it takes only what the board can show,
// the characters of the board's Central European character set
// (Windows-1250) without control characters. A keystroke or a paste that
// would bring in anything else is refused whole.
#pragma once
#include <QValidator>

class TDisplayTextValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};
