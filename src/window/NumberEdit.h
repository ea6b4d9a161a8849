// A numeric entry field with a value of its own. The text the operator types
// becomes the value when Enter is pressed or the field is left; leaving also
// brings the value into the limits. Value() is that value, not the text.
// The value is shown as a plain integer ("0;-0": a "-" before negatives).
#pragma once
#include <QLineEdit>

class TNumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumberEdit(QWidget* parent = nullptr);

    void SetLimits(double minValue, double maxValue);
    double MinValue() const { return min_; }
    double MaxValue() const { return max_; }

    double Value() const { return value_; }
    // Sets the value as it is (not limited) and shows it.
    void SetValue(double value);

    // Takes the typed text as the value; with clamp, brings it into the limits.
    void Convert(bool clamp);

    static QString Format(double value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    double min_ = 0;
    double max_ = 0;
    double value_ = 0;
};
