// One item of a TRadioGroup: a radio button that a click selects but never
// unselects. The group keeps its items exclusive itself, so that it can also
// have none selected; to assistive technology each item is still a radio
// button with its checked state, and its press or toggle action is a click.
#pragma once
#include <QRadioButton>

class TRadioItem : public QRadioButton {
    Q_OBJECT
public:
    TRadioItem(const QString& caption, QWidget* parent);

protected:
    void nextCheckState() override;
};
