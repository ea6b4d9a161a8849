// The display text field's check, by the core's conversion.
#include "window/DisplayTextValidator.h"

#include "support/DisplayText.h"

QValidator::State TDisplayTextValidator::validate(QString& input, int&) const
{
    return DisplayTextBytes(input.toStdString()).Shown() ? Acceptable : Invalid;
}
